// The motion solver: the motion the host reports for any item at any time,
// worked out as a scene's followers ask for it. The motion of an item at a
// time is a function of the scene and that time alone, whatever the frame
// range, the step, the order of the requests and what was worked out before.
//
// Its parts:
// - evaluateFrame and poseOf: every object's pose at a frame, and one item's
//   at any time, a follower's with its modifier applied.
// - The stack of requests (Request, push, resolve, finishTop): a request a
//   follower makes that is not known yet is answered with keys for the time
//   being, worked out first, and the follower evaluated again; no
//   recursion, at most kDefaultRequestDepth requests.
// - Guesses (Hint, guessAhead): the read a follower with a fixed lag will
//   make, worked out before it is evaluated, to spare the second
//   evaluation.
// - Cycles (cutCycle, loopPath, firstListed): a loop of requests is cut at
//   its member listed first in the scene file, whose keys then stand.
// - The poses kept: FramePoses at frame times, a PoseCache for the others,
//   the members of cycles apart (cycles_).
// - What each follower read as its reference (FinalRead, keptRead), for the
//   page of `run --html`.
// - MotionError for a motion that leaves the finite range or a chain too
//   deep to follow.
//
// How it works and why it ends: docs/performance.md, "How the motion solver
// works out a motion".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/simulator/frame_poses.h"
#include "host/simulator/pose.h"
#include "host/simulator/pose_cache.h"
#include "host/simulator/scene_instances.h"
#include "host/simulator/simulator_error.h"

namespace drovel::simulator {

class MotionSolver {
public:
    static constexpr std::size_t kPosesPerObject = 64;
    static constexpr std::size_t kCycleMembers = 1u << 16;
    static constexpr std::size_t kDefaultRequestDepth = 1u << 20;

    // Answers the host's requests for motion (itemParam) of the scene's
    // items from now on.
    explicit MotionSolver(SceneInstances& instances);
    MotionSolver(const MotionSolver&) = delete;
    MotionSolver& operator=(const MotionSolver&) = delete;

    // Every object's pose at the frame, in the scene's object order.
    // Throws MotionError.
    void evaluateFrame(int frame, std::vector<Pose>& poses);
    // The pose the host reports for an item at a time: a follower's with its
    // modifier applied. Throws MotionError.
    Pose poseOf(ItemId item, double time);
    // A follower's pose when it is known (worked out and still kept).
    bool knownPose(const PoseKey& key, Pose& pose);
    // After anything that may change what the modifiers give.
    void forgetPoses();

    // The object (index in scene().objects) whose motion the follower's
    // modifier read as its reference (its rotation at the lag time), the
    // last time it was evaluated; none before that or if it read none.
    std::optional<std::size_t> referenceOf(const Follower& follower) const;

    // What a follower's modifier read as its reference in an evaluation
    // whose answers were all final, and at which of its own times.
    struct FinalRead {
        std::uint64_t time = 0; // the follower's, by its bits
        ItemId reference = 0;   // 0: it read none
        double referenceTime = 0.0;
        Pose pose;
    };
    // The read of the evaluation that made the follower's pose at that time,
    // when the follower has not been evaluated at another time of its kind
    // (a frame's or not) since; null otherwise.
    const FinalRead* keptRead(const Follower& follower, double time) const;

    // Said once each: every cycle of references, every follower whose
    // modifier found no reference object.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // How many times the module's evaluation has been called, those whose
    // result was thrown away for a missing answer included.
    std::size_t evaluations() const { return evaluations_; }
    // How many requests the stack may hold at once.
    void setRequestDepthLimit(std::size_t depth) { depthLimit_ = depth; }

private:
    // A follower's pose at a time, being worked out.
    struct Request {
        PoseKey key;
        double time;
        std::size_t follower;     // index in followers()
        std::size_t answersBegin; // its answers: answers_ from here to the next request's
        // The records of cycles (cycleRecords_) in which it was found a
        // member of a cycle; 0 when it was not.
        std::uint64_t cycleRecords;
        // Put on the stack for the request below it by a guess (a Hint), not
        // because that request asked for it.
        bool guess = false;
        // Its own guess has been made (or was not to be made).
        bool guessed = false;
        // A cycle is cut here: its keys stand, and it is evaluated only to
        // find the other loops through it.
        bool cut = false;
        // The index of the request of the same key lower on the stack that
        // this one is worked out above (see resolve); kNoIndex for none.
        std::size_t shadows;
    };
    // Where a follower read its reference in its last evaluations: a
    // follower with a fixed lag reads the same item at the same distance
    // before its own time every time (never before time 0). Stable once it
    // has given the read of an evaluation after the one it was learnt from;
    // only then is it used.
    struct Hint {
        ItemId reference = 0;
        double offset = 0.0;
        bool stable = false;
    };
    struct Answer {
        PoseKey key;
        Pose pose;
    };
    // A member of a cycle: its pose once known.
    struct CycleMember {
        bool known = false;
        Pose pose;
    };
    // A request of a follower that had no final answer.
    struct Missing {
        PoseKey key;
        double time;
        std::size_t follower;
    };

    static constexpr std::size_t kNoIndex = SceneInstances::kNoIndex;

    bool givenAnswer(const PoseKey& key, Pose& pose) const;
    bool reopensCut(const PoseKey& key) const;
    // The host's answer to a request for an item's motion.
    testhost::Vec3 answer(ItemId item, int code, double time);
    void noteReference(ItemId item, double time, const Pose& pose);
    Pose resolve(const Missing& root);
    testhost::Motion evaluateTop();
    void push(const Missing& request, bool guess = false);
    bool guessAhead();
    void learnHint(const Request& request);
    bool guessesAbove(std::size_t index) const;
    void dropGuesses();
    void pop();
    void keep(const Request& request, const Pose& pose);
    // The top request is done with that pose: kept, taken off the stack and
    // given to the request below as an answer; the pose when none is below.
    std::optional<Pose> finishTop(const Pose& pose);
    std::optional<Pose> cutCycle(std::size_t first);
    // The loop closed at stack_[first]: its requests, by index in stack_.
    std::vector<std::size_t> loopPath(std::size_t first) const;
    // The member of that loop listed first in the scene file.
    std::size_t firstListed(std::size_t first) const;
    bool listedBefore(const Request& a, const Request& b) const;
    void warnCycle(std::size_t first, std::size_t cut);
    void warnOnce(const std::string& key, std::string message);
    std::string whereIs(double time) const;
    std::optional<std::string> notFinite(ItemId item, double time, const Pose& pose) const;
    void checkFinite(ItemId item, double time, const Pose& pose) const;

    SceneInstances& instances_;
    const SceneFile& scene_;
    const std::vector<Follower>& followers_;

    // Poses at frame times in framePoses_, the others in poses_.
    FramePoses framePoses_;
    PoseCache poses_;
    // The members of the cycles found, all dropped at once when there are
    // kCycleMembers of them; cycleRecords_ counts the drops, so that a
    // member found before one is not kept after it.
    std::unordered_map<PoseKey, CycleMember, PoseKeyHash> cycles_;
    std::uint64_t cycleRecords_ = 1;

    // The requests being worked out, the first asked for at the bottom.
    std::vector<Request> stack_;
    std::unordered_map<PoseKey, std::size_t, PoseKeyHash> onStack_; // -> index in stack_
    std::vector<Answer> answers_;
    std::vector<Hint> hints_; // by follower
    std::size_t depthLimit_ = kDefaultRequestDepth;
    // The evaluation under way, made anew for each.
    struct Evaluation {
        // The first request it asked for that had no final answer.
        std::optional<Missing> missing;
        // The reference it read (0: none yet), at which time, and its pose.
        ItemId referenceAsked = 0;
        double referenceTime = 0.0;
        Pose referencePose;
        // The first value that was not finite.
        std::optional<std::string> notFinite;
        // The request answered last: a follower asks for the same one three
        // times, a group at a time.
        std::optional<Answer> lastAnswer;
    };
    Evaluation current_;
    // The frame being evaluated, for messages.
    std::optional<int> frame_;

    std::vector<std::optional<ItemId>> referenceRead_; // by follower
    // By follower: of its last evaluation at a frame time, and at any other.
    std::vector<std::optional<FinalRead>> frameRead_, finalRead_;
    std::vector<std::string> warnings_;
    std::set<std::string> warned_; // what has been warned of
    std::size_t evaluations_ = 0;
};

} // namespace drovel::simulator
