#include "host/simulator/frame_poses.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace drovel::simulator {

FramePoses::FramePoses(std::size_t followers, double fps, std::int64_t frames)
    : followers_(followers), fps_(fps), frames_(0) {
    // A frame rate of any size is a number of slots within memory: one
    // that rounds the product to nothing holds one frame, and so many
    // followers that one frame is over the bound hold none.
    double wanted = std::ceil(kSecondsHeld * fps) + 2.0;
    if (!(wanted >= 1.0)) {
        wanted = 1.0;
    }
    const std::size_t room = kMaxBytes / (std::max<std::size_t>(followers, 1) * sizeof(Slot));
    const double held = std::min({wanted, static_cast<double>(room),
                                  static_cast<double>(std::max<std::int64_t>(frames, 1))});
    frames_ = held >= 1.0 ? static_cast<std::size_t>(held) : 0;
}

bool FramePoses::frameOf(double time, std::int64_t& frame) const {
    const double nearest = std::round(time * fps_);
    if (!(nearest >= static_cast<double>(std::numeric_limits<int>::min()) &&
          nearest <= static_cast<double>(std::numeric_limits<int>::max()))) {
        return false;
    }
    const int candidate = static_cast<int>(nearest);
    // The host's frame time, computed as the simulator computes it; +0 and
    // -0 are two times.
    const double frameTime = candidate / fps_;
    if (std::bit_cast<std::uint64_t>(frameTime) != std::bit_cast<std::uint64_t>(time)) {
        return false;
    }
    frame = candidate;
    return true;
}

std::size_t FramePoses::indexOf(std::int64_t frame, std::size_t follower) const {
    const auto held = static_cast<std::int64_t>(frames_);
    const auto row = static_cast<std::size_t>(((frame % held) + held) % held);
    return row * followers_ + follower;
}

bool FramePoses::find(std::int64_t frame, std::size_t follower, Pose& pose) const {
    if (slots_.empty() || follower >= followers_) {
        return false;
    }
    const Slot& slot = slots_[indexOf(frame, follower)];
    if (slot.frame != frame) {
        return false;
    }
    pose = slot.pose;
    return true;
}

void FramePoses::insert(std::int64_t frame, std::size_t follower, const Pose& pose) {
    if (frames_ == 0 || follower >= followers_) {
        return;
    }
    if (slots_.empty()) {
        slots_.assign(frames_ * followers_, Slot{kEmpty, Pose{}});
    }
    slots_[indexOf(frame, follower)] = Slot{frame, pose};
}

void FramePoses::clear() {
    slots_.clear();
    slots_.shrink_to_fit();
}

} // namespace drovel::simulator
