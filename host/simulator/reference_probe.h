// Where a follower's modifier reads its reference at a time, for the page
// of a run that draws it: the modifier evaluated once more, away from the
// motion solver's stack, and told the final motion of every item it asks
// for.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "host/simulator/motion_solver.h"
#include "host/simulator/pose.h"
#include "host/simulator/pose_cache.h"
#include "host/simulator/scene_instances.h"

namespace drovel::simulator {

class ReferenceProbe {
public:
    ReferenceProbe(SceneInstances& instances, MotionSolver& solver);
    ReferenceProbe(const ReferenceProbe&) = delete;
    ReferenceProbe& operator=(const ReferenceProbe&) = delete;

    // The object (index in scene().objects) the follower's modifier reads as
    // its reference, the time it asks that object's rotation for (the lag
    // time) and the object's pose then.
    struct ReferenceRead {
        std::size_t object;
        double time;
        Pose pose;
    };
    // The read when the host evaluates the follower at that time; none when
    // it reads none. The read of the evaluation that made the follower's
    // pose at that time, when that was its last one; otherwise the modifier
    // is evaluated once more for it, harmless as every evaluation is, and
    // told the final motion of every item it asks for (worked out first when
    // it is not known), so the read is the one that made the follower's
    // pose. Throws MotionError.
    std::optional<ReferenceRead> readAt(const Follower& follower, double time);

    // How many times it has called the module's evaluation.
    std::size_t evaluations() const { return evaluations_; }

private:
    struct Answer {
        PoseKey key;
        Pose pose;
    };
    // A follower's motion it asked for that was not known.
    struct Missing {
        PoseKey key;
        double time;
        std::size_t follower;
    };

    // The host's answer to the modifier's requests while it is probed.
    testhost::Vec3 answer(ItemId item, int code, double time);

    SceneInstances& instances_;
    MotionSolver& solver_;
    // Of the probe under way: the final answers it has been given, the
    // first request of this round that had none, and the reference read.
    std::vector<Answer> answers_;
    std::optional<Missing> missing_;
    ItemId reference_ = 0;
    double referenceTime_ = 0.0;
    std::size_t evaluations_ = 0;
};

} // namespace drovel::simulator
