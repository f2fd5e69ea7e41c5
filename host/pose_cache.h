// The poses the simulator has worked out, by item and time, in bounded
// memory: two generations of at most `generation` poses each. New poses go
// into the newer one; when it is full the older one is dropped and the
// newer one takes its place. A pose found in the older one moves to the
// newer one, so a pose that is asked for again within a generation stays,
// and one that is not is worked out again when it is needed once more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "host/pose.h"

namespace drovel::host {

// An item at a time, the time by its bits: two times that print alike but
// differ in their last bit are two requests.
struct PoseKey {
    ItemId item = 0;
    std::uint64_t time = 0;
    bool operator==(const PoseKey&) const = default;
};

PoseKey poseKey(ItemId item, double time);

struct PoseKeyHash {
    std::size_t operator()(const PoseKey& key) const {
        return std::hash<std::uint64_t>()(key.time * 0x9E3779B97F4A7C15ull ^ key.item);
    }
};

class PoseCache {
public:
    explicit PoseCache(std::size_t generation) : generation_(generation) {}

    // The pose kept for key, if there is one.
    bool find(const PoseKey& key, Pose& pose);
    void insert(const PoseKey& key, const Pose& pose);
    void clear();
    std::size_t size() const { return newer_.size() + older_.size(); }

private:
    using Map = std::unordered_map<PoseKey, Pose, PoseKeyHash>;
    void makeRoom();

    std::size_t generation_;
    Map newer_, older_;
};

} // namespace drovel::host
