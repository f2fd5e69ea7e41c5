#include "host/simulator/reference_probe.h"

#include <functional>
#include <utility>

namespace drovel::simulator {

ReferenceProbe::ReferenceProbe(SceneInstances& instances, MotionSolver& solver)
    : instances_(instances), solver_(solver) {}

testhost::Vec3 ReferenceProbe::answer(ItemId item, int code, double time) {
    const int group = testhost::groupOfParamCode(code);
    if (group < 0) {
        return testhost::Vec3{};
    }
    const auto part = static_cast<std::size_t>(group);
    if (code == DROVEL_PARAM_ROTATION) {
        reference_ = item;
        referenceTime_ = time;
    }
    const PoseKey key = poseKey(item, time);
    const std::size_t follower = instances_.followerIndex(item);
    if (follower == SceneInstances::kNoIndex) {
        return instances_.keyframed(item, time).group[part];
    }
    for (const Answer& given : answers_) {
        if (given.key == key) {
            return given.pose.group[part];
        }
    }
    Pose pose;
    if (!solver_.knownPose(key, pose)) {
        pose = instances_.keyframed(item, time); // for the time being: the evaluation is done again
        if (!missing_) {
            missing_ = Missing{key, time, follower};
        }
    }
    return pose.group[part];
}

std::optional<ReferenceProbe::ReferenceRead> ReferenceProbe::readAt(const Follower& follower,
                                                                    double time) {
    // The read that made the pose, when the follower has not been evaluated
    // at another time of its kind (a frame's or not) since: no second
    // evaluation for it.
    if (const MotionSolver::FinalRead* kept = solver_.keptRead(follower, time)) {
        const std::optional<std::size_t> object = instances_.objectOf(kept->reference);
        if (!object) {
            return std::nullopt;
        }
        return ReferenceRead{*object, kept->referenceTime, kept->pose};
    }
    // As the solver does: a missing answer is worked out and the evaluation
    // made again, since which requests come next depends on the answers (the
    // lag-control object's Z gives the reference's time). Each round adds a
    // final answer, and a modifier asks for a bounded number of them; past
    // kProbeRounds the read of the last round stands.
    constexpr std::size_t kProbeRounds = 64;
    // The host's requests for motion come here while the modifier is
    // evaluated, and go back to the solver whatever happens.
    testhost::Host& host = instances_.host();
    struct AnswerScope {
        testhost::Host& host;
        std::function<testhost::Vec3(ItemId, int, double)> solver;
        ~AnswerScope() { host.itemMotion = std::move(solver); }
    };
    const std::vector<Follower>& followers = instances_.followers();
    answers_.clear();
    for (std::size_t round = 0;; ++round) {
        missing_.reset();
        reference_ = 0;
        {
            AnswerScope scope{host, std::move(host.itemMotion)};
            host.itemMotion = [this](ItemId item, int code, double at) {
                return answer(item, code, at);
            };
            ++evaluations_;
            follower.handler->evaluate(follower.instance, follower.item, time,
                                       instances_.frameOfTime(time));
        }
        if (!missing_ || round == kProbeRounds) {
            break;
        }
        const Missing missing = *missing_;
        answers_.push_back(
            Answer{missing.key, solver_.poseOf(followers[missing.follower].item, missing.time)});
    }
    const std::optional<std::size_t> object = instances_.objectOf(reference_);
    if (!object) {
        return std::nullopt;
    }
    return ReferenceRead{*object, referenceTime_, solver_.poseOf(reference_, referenceTime_)};
}

} // namespace drovel::simulator
