/*
 * Forwards each call to the instances, the solver or the probe, and adds the frame loop and the
 * dropping of kept poses after a panel.
 */
#include "host/simulator/simulator.h"

#include <cstdint>

namespace drovel::simulator {

// Built in the header's member order: the solver takes the instances and the probe takes both, so
// those declarations must keep their order.
Simulator::Simulator(const testhost::ModuleLibrary& module, SceneFile scene)
    : instances_(module, std::move(scene)), solver_(instances_), probe_(instances_, solver_) {}

std::vector<Pose> Simulator::evaluateFrame(int frame) {
    std::vector<Pose> poses;
    evaluateFrame(frame, poses);
    return poses;
}

void Simulator::run(const std::function<void(int frame, const std::vector<Pose>& poses)>& onFrame) {
    const SceneFile& scene = instances_.scene();
    // One vector serves every frame, so onFrame must copy whatever poses it wants to keep.
    std::vector<Pose> poses;
    // Counted wide: the last frame may be the largest int.
    for (std::int64_t frame = scene.firstFrame; frame <= scene.lastFrame; ++frame) {
        evaluateFrame(static_cast<int>(frame), poses);
        onFrame(static_cast<int>(frame), poses);
    }
}

int Simulator::openOptions(const Follower& follower) {
    const int result = instances_.openOptions(follower);
    forgetPoses();
    return result;
}

} // namespace drovel::simulator
