/*
 * Holds poses in two maps, and every addition to newer_, whether from insert or from a hit in
 * older_, passes through makeRoom first.
 */
#include "host/pose_cache.h"

#include <bit>
#include <utility>

namespace drovel::host {

PoseKey poseKey(ItemId item, double time) {
    return PoseKey{item, std::bit_cast<std::uint64_t>(time)};
}

bool PoseCache::find(const PoseKey& key, Pose& pose) {
    if (const auto found = newer_.find(key); found != newer_.end()) {
        pose = found->second;
        return true;
    }
    const auto found = older_.find(key);
    if (found == older_.end()) {
        return false;
    }
    pose = found->second;
    // The pose is copied out before this, because erasing destroys the stored one.
    older_.erase(found);
    insert(key, pose);
    return true;
}

void PoseCache::insert(const PoseKey& key, const Pose& pose) {
    makeRoom();
    newer_.insert_or_assign(key, pose);
}

void PoseCache::makeRoom() {
    if (newer_.size() < generation_) {
        return;
    }
    older_ = std::move(newer_);
    // A moved-from map has no guaranteed contents, so newer_ starts again from a fresh one.
    newer_ = Map();
    newer_.reserve(generation_);
}

void PoseCache::clear() {
    newer_.clear();
    older_.clear();
}

} // namespace drovel::host
