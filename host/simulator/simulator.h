// The host simulator: a scene file's objects in the host, an instance of the
// modifier for every object that carries one, and the evaluation of the
// scene frame by frame as the host does it.
//
// Three parts, each with a job of its own: the scene's instances
// (scene_instances.h: set-up, description, save, the options panel), the
// motion solver (motion_solver.h: every item's motion at any time, the
// stack of requests, the poses kept, cycles), and the reference probe
// (reference_probe.h: where a follower reads its reference, for the page of
// a run).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulator/motion_solver.h"
#include "host/simulator/pose.h"
#include "host/simulator/reference_probe.h"
#include "host/simulator/scene_file.h"
#include "host/simulator/scene_instances.h"
#include "host/simulator/simulator_error.h"
#include "host/testhost/module_library.h"
#include "host/testhost/test_host.h"

namespace drovel::simulator {

class Simulator {
public:
    using Follower = simulator::Follower;
    using ReferenceRead = ReferenceProbe::ReferenceRead;

    static constexpr std::size_t kPosesPerObject = MotionSolver::kPosesPerObject;
    static constexpr std::size_t kCycleMembers = MotionSolver::kCycleMembers;
    static constexpr std::size_t kDefaultRequestDepth = MotionSolver::kDefaultRequestDepth;

    // Activates the module's motion handler (interface version 2) for each
    // modifier name the scene uses, makes an instance per follower and loads
    // its settings block into it. Throws SimulatorError.
    Simulator(const testhost::ModuleLibrary& module, SceneFile scene);
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const SceneFile& scene() const { return instances_.scene(); }
    testhost::Host& host() { return instances_.host(); }
    const testhost::ModuleLibrary& module() const { return instances_.module(); }
    const std::vector<Follower>& followers() const { return instances_.followers(); }
    // The first follower of that name, or null.
    const Follower* follower(std::string_view name) const { return instances_.follower(name); }
    // The first object of that name, or 0.
    ItemId itemOf(std::string_view name) const { return instances_.itemOf(name); }

    // Every object's pose at the frame, in the scene's object order.
    // Throws MotionError.
    std::vector<Pose> evaluateFrame(int frame);
    void evaluateFrame(int frame, std::vector<Pose>& poses) { solver_.evaluateFrame(frame, poses); }
    // Every frame of the scene's range in order, each frame's poses handed
    // to onFrame as soon as they are known; nothing of a frame is kept.
    // Throws MotionError, and whatever onFrame throws.
    void run(const std::function<void(int frame, const std::vector<Pose>& poses)>& onFrame);
    // The pose the host reports for an item at a time: a follower's with its
    // modifier applied. Throws MotionError.
    Pose poseOf(ItemId item, double time) { return solver_.poseOf(item, time); }
    // After anything that may change what the modifiers give.
    void forgetPoses() { solver_.forgetPoses(); }

    // The object (index in scene().objects) whose motion the follower's
    // modifier read as its reference (its rotation at the lag time), the
    // last time it was evaluated; none before that or if it read none.
    std::optional<std::size_t> referenceOf(const Follower& follower) const {
        return solver_.referenceOf(follower);
    }
    // Where the follower's modifier reads its reference when the host
    // evaluates it at that time (ReferenceProbe::readAt). Throws MotionError.
    std::optional<ReferenceRead> referenceReadAt(const Follower& follower, double time) {
        return probe_.readAt(follower, time);
    }

    // Opens the follower's options panel as the host does (the options
    // server of its modifier, interface version 1) with the panel service
    // the host provides; the activation's result, -1 when the module has no
    // such server. The poses worked out before are forgotten.
    int openOptions(const Follower& follower);

    // The modifier's description line of a follower.
    std::string describe(const Follower& follower) const { return instances_.describe(follower); }
    // The scene with every follower's settings block as its module saves it
    // now. Throws SceneError for a block the scene file cannot hold.
    SceneFile savedScene() const { return instances_.savedScene(); }

    // Said once each: every cycle of references, every follower whose
    // modifier found no reference object.
    const std::vector<std::string>& warnings() const { return solver_.warnings(); }
    // How many times the module's evaluation has been called, those whose
    // result was thrown away for a missing answer included.
    std::size_t evaluations() const { return solver_.evaluations() + probe_.evaluations(); }
    // How many requests the stack may hold at once.
    void setRequestDepthLimit(std::size_t depth) { solver_.setRequestDepthLimit(depth); }

private:
    SceneInstances instances_;
    MotionSolver solver_;
    ReferenceProbe probe_;
};

} // namespace drovel::simulator
