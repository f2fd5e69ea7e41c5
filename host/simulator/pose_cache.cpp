/*
 * Keeps poses in a table where a key's hash picks one set, and lookup and insertion scan just that
 * set. Both stamp the slot they use from a shared clock, and insertion evicts by those stamps.
 * Poses lie in a parallel array at index * kWays + way, so the two arrays must be sized together.
 */
#include "host/simulator/pose_cache.h"

#include <algorithm>
#include <bit>

namespace drovel::simulator {

PoseKey poseKey(ItemId item, double time) {
    return PoseKey{item, std::bit_cast<std::uint64_t>(time)};
}

// Rounded up to a power of two because setOf masks with setCount_ - 1: 5000 wanted gives 8192
// slots in 2048 sets.
PoseCache::PoseCache(std::size_t wanted)
    : setCount_(std::bit_ceil(std::clamp(wanted, kMinSlots, kMaxSlots)) / kWays) {}

bool PoseCache::find(const PoseKey& key, Pose& pose) {
    if (sets_.empty() || key.item == 0) {
        return false;
    }
    const std::size_t index = setOf(key);
    Set& set = sets_[index];
    for (std::size_t way = 0; way < kWays; ++way) {
        if (set.item[way] == key.item && set.time[way] == key.time) {
            set.used[way] = ++clock_;
            pose = poses_[index * kWays + way];
            return true;
        }
    }
    return false;
}

void PoseCache::insert(const PoseKey& key, const Pose& pose) {
    if (key.item == 0) {
        return;
    }
    if (sets_.empty()) {
        sets_.resize(setCount_);
        poses_.resize(setCount_ * kWays);
    }
    const std::size_t index = setOf(key);
    Set& set = sets_[index];
    std::size_t chosen = 0;
    for (std::size_t way = 0; way < kWays; ++way) {
        if (set.item[way] == key.item && set.time[way] == key.time) {
            chosen = way;
            break;
        }
        // An empty slot, else the one used longest ago (by the wrapping
        // clock's distance).
        if (set.item[way] == 0 ||
            (set.item[chosen] != 0 && clock_ - set.used[way] > clock_ - set.used[chosen])) {
            // The scan goes on past an empty slot, since the key may sit in a later one. Unsigned
            // subtraction survives a wrap: with the clock at 5, a stamp of 4294967294 is 7 old.
            chosen = way;
        }
    }
    set.item[chosen] = key.item;
    set.time[chosen] = key.time;
    set.used[chosen] = ++clock_;
    poses_[index * kWays + chosen] = pose;
}

void PoseCache::clear() {
    sets_.clear();
    poses_.clear();
    clock_ = 0;
}

} // namespace drovel::simulator
