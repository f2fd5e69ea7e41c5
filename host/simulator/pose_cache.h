// The poses the simulator has worked out, by item and time, in a fixed
// amount of memory: a table of slots in sets of four; a pose goes into its
// key's set, in place of the one used longest ago when the set is full. A
// pose dropped is worked out again when it is asked for once more, so what
// the table holds changes only how much work a run does, never its result.
// The slots are made on the first pose kept: a scene of a few objects gets
// a small table, one of many the largest (kMaxSlots, about 23 MB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/simulator/pose.h"

namespace drovel::simulator {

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
        // splitmix64's finaliser: every bit of the time and the item moves
        // the low bits that pick a set.
        std::uint64_t z = key.time ^ (static_cast<std::uint64_t>(key.item) * 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::size_t>(z ^ (z >> 31));
    }
};

class PoseCache {
public:
    static constexpr std::size_t kWays = 4;
    static constexpr std::size_t kMinSlots = 1u << 12;
    static constexpr std::size_t kMaxSlots = 1u << 18;

    // Room for about `wanted` poses, within kMinSlots and kMaxSlots.
    explicit PoseCache(std::size_t wanted = kMaxSlots);

    // The pose kept for key, if there is one.
    bool find(const PoseKey& key, Pose& pose);
    void insert(const PoseKey& key, const Pose& pose);
    void clear();
    std::size_t capacity() const { return setCount_ * kWays; }

private:
    // The keys of one set, in one cache line: a lookup reads one line and
    // then the pose it finds. Item 0 is no item: an empty slot.
    struct alignas(64) Set {
        std::uint64_t time[kWays] = {};
        ItemId item[kWays] = {};
        std::uint32_t used[kWays] = {}; // when last used; may wrap, which only
                                        // changes which slot gives way
    };
    std::size_t setOf(const PoseKey& key) const { return PoseKeyHash()(key) & (setCount_ - 1); }

    std::size_t setCount_;
    std::vector<Set> sets_;
    std::vector<Pose> poses_; // kWays per set
    std::uint32_t clock_ = 0;
};

} // namespace drovel::simulator
