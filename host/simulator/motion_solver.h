// The motion solver: the motion the host reports for any item at any time,
// worked out as a scene's followers ask for it.
//
// A follower's motion at a time is its own keyframes, then its modifier. The
// motion that the host reports for any item (itemParam) is the item's
// modified motion, so a follower may trail another follower. The motion of
// an item at a time is a function of the scene and that time alone: the
// same whatever the frame range, the step, the order in which items are
// asked for, and whatever has been worked out before.
//
// Working a motion out: no recursion. A module's evaluation asks the host
// for other items' motion (itemParam) and needs an answer at once. When a
// follower asks for an item's motion at a time (a request) that is not known
// yet, the host answers it for the time being with the item's keyframed
// motion and notes it as missing; the evaluation's result is then thrown
// away, the missing request is put on an explicit stack of requests above
// the follower's and worked out first, and the follower is evaluated again.
// To spare that second evaluation, a request whose follower read the same
// item at the same distance before its own time in its last evaluations
// has that read worked out first, before it is evaluated at all
// (a guess, put on the stack as if asked for). A guess that is wrong costs
// only the work of its pose, which is a true pose of its own and kept as
// any other; a guess never becomes a link of a cycle or counts towards the
// depth limit: where it would, the guesses are taken off the stack and the
// rest of that request is worked out without them.
// Only the first missing request of an evaluation is taken: which requests a
// follower makes depends on the answers it gets (its lag-control object's Z
// gives the time at which it reads its reference), so a request made after a
// provisional answer may be one the follower never makes. A follower's pose
// is kept only from an evaluation in which every answer was known, so a
// final pose only ever uses final poses. Each request on the stack keeps the
// final answers it was given, so it always gets further, whatever the cache
// has dropped in between. A module evaluation is a pure function of its
// instance and of what the host answers, so evaluating again is harmless
// (the first evaluation also resolves names; a second does not repeat it).
// A chain of any depth, in any order of the file, costs one level of the C
// stack; the stack of requests holds at most kDefaultRequestDepth requests
// (setRequestDepthLimit changes it), beyond which the motion is an error:
// with lag-control objects a chain can reach ever later times for ever.
//
// Cycles. A cycle is a closed loop of requests: (item, time) -> ... -> the
// same (item, time), such as two followers that trail each other, which
// meet at time 0 where their lag times stop, or a follower that trails
// itself with no lag. On the stack it shows as a missing request that is
// already on the stack. The loop is cut at its member listed first in the
// scene file (at the earliest of its times when it is listed more than once):
// there that item's keyframed motion stands, for every request of it at that
// time, and the other members follow from it. The member chosen belongs to
// the loop, not to where the request that found it entered it, so the
// result is the same from any side. The requests above the cut on the stack
// were asked for on its behalf and are dropped.
//
// Items that depend on each other in more than one loop (A trails B; B
// trails A with C as its lag-control object; C trails B: at time 0 A -> B
// -> A and B -> C -> B) are cut loop by loop, every loop at its own member
// listed first. The member cut is still evaluated at that time, its keys
// answering for it, so that every loop through it comes to light: a request
// for it from above that closes a loop whose first listed member is not cut
// yet cuts that loop too. A request below the cut that it comes round to
// again is worked out once more above it (shadowing the one below), so the
// cut member's evaluation goes on to its other requests.
//
// Why it ends: every evaluation either finishes its request, or adds one
// that is not on the stack yet (at most the limit), or cuts a cycle, which
// makes a request final; and a request needs a bounded number of answers
// (Drovel asks for two: its lag-control object at its own time, then its
// reference at the lag time), each kept with it once known.
//
// Memory. A follower's poses at frame times are kept in FramePoses, by
// frame: the last 10.5 s of frames of every follower, 64 MB at most (838
// frames of 1,000 followers), a later frame taking an earlier one's slot.
// The other poses (lag times between frames) go into a PoseCache of
// kPosesPerObject poses for each object of the scene (262,144 poses,
// 23 MB, at most), the one used longest ago giving way. A pose dropped is
// worked out again when it is asked for. Members of a cycle are
// kept apart, at most kCycleMembers of them, and dropped all at once: the
// cut is found again only through a member whose pose is not known, so a
// pose that depends on a cut is never kept without the cut. A run keeps
// nothing of a frame once its poses are handed on.
//
// A motion that leaves the finite range (interpolation between keys of
// +-1e308 gives infinities) stops the evaluation with a MotionError naming
// the item, the channel and the time.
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
    // Of the evaluation under way: the first request it asked for that had
    // no final answer, the reference it read, the first value that was not
    // finite, and the request answered last (a follower asks for the same
    // one three times, a group at a time).
    std::optional<Missing> missing_;
    ItemId referenceAsked_ = 0;
    double referenceTime_ = 0.0;
    Pose referencePose_;
    std::optional<std::string> notFinite_;
    std::optional<Answer> lastAnswer_;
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
