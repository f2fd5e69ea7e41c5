// The followers' poses at the frame times of the last frames, by frame and
// follower: what a lag of a whole number of frames asks for again a few
// frames later. A frame time is found by its frame's slot, not by a hash,
// so poses asked for once only (lag times between frames, a chain's run
// down through the frames at one frame) never push these out. A slot holds
// the pose of the frame it was last given; a pose of a later frame in its
// place drops it, which changes only how much work a run does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/simulator/pose.h"

namespace drovel::simulator {

class FramePoses {
public:
    // At most kMaxBytes of slots: 64 MB, 838 frames of 1,000 followers.
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
    // Enough frames for a lag of this many seconds, where memory allows.
    static constexpr double kSecondsHeld = 10.5;

    // For `followers` followers, at fps frames per second, over a range of
    // `frames` frames (fewer slots than frames are never needed).
    FramePoses(std::size_t followers, double fps, std::int64_t frames);

    // The frame whose time is bit for bit `time`, or false.
    bool frameOf(double time, std::int64_t& frame) const;
    bool find(std::int64_t frame, std::size_t follower, Pose& pose) const;
    void insert(std::int64_t frame, std::size_t follower, const Pose& pose);
    void clear();
    std::size_t framesHeld() const { return frames_; }
    std::size_t bytes() const { return frames_ * followers_ * sizeof(Slot); }

private:
    struct Slot {
        std::int64_t frame; // whose pose it holds; kEmpty for none
        Pose pose;
    };
    static constexpr std::int64_t kEmpty = INT64_MIN;
    std::size_t indexOf(std::int64_t frame, std::size_t follower) const;

    std::size_t followers_;
    double fps_;
    std::size_t frames_;
    std::vector<Slot> slots_; // made on the first pose kept
};

} // namespace drovel::simulator
