#include "host/simulator/motion_solver.h"
#include "host/scene_text/scene_number.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace drovel::simulator {

namespace {

// The pose as the host reports it after an evaluation: what the modifier
// set, and the keyframes where it set nothing.
Pose applied(Pose pose, const testhost::Motion& motion) {
    if (motion.position) pose.group[0] = *motion.position;
    if (motion.rotation) pose.group[1] = *motion.rotation;
    if (motion.scaling) pose.group[2] = *motion.scaling;
    return pose;
}

} // namespace

MotionSolver::MotionSolver(SceneInstances& instances)
    : instances_(instances), scene_(instances.scene()), followers_(instances.followers()),
      framePoses_(followers_.size(), scene_.fps,
                  static_cast<std::int64_t>(scene_.lastFrame) - scene_.firstFrame + 1),
      poses_(scene_.objects.size() * kPosesPerObject), hints_(followers_.size()),
      referenceRead_(followers_.size()), frameRead_(followers_.size()),
      finalRead_(followers_.size()) {
    instances_.host().itemMotion = [this](ItemId item, int code, double time) {
        return answer(item, code, time);
    };
}

std::string MotionSolver::whereIs(double time) const {
    std::string text = scene_text::formatSceneNumber(time) + " s";
    if (frame_) {
        text += time == scene_.timeOfFrame(*frame_)
                    ? " (frame " + std::to_string(*frame_) + ")"
                    : " (asked for in frame " + std::to_string(*frame_) + ")";
    }
    return text;
}

std::optional<std::string> MotionSolver::notFinite(ItemId item, double time,
                                                   const Pose& pose) const {
    for (int channel = 0; channel < testhost::ChannelCount; ++channel) {
        if (!std::isfinite(pose.channel(channel))) {
            return instances_.nameOf(item) + ": channel " + channelName(channel) + " at " +
                   whereIs(time) + " is not a finite number";
        }
    }
    return std::nullopt;
}

void MotionSolver::checkFinite(ItemId item, double time, const Pose& pose) const {
    if (auto fault = notFinite(item, time, pose)) {
        throw MotionError(*fault);
    }
}

void MotionSolver::evaluateFrame(int frame, std::vector<Pose>& poses) {
    struct FrameScope {
        std::optional<int>& frame;
        ~FrameScope() { frame.reset(); }
    } scope{frame_};
    frame_ = frame;
    const double time = scene_.timeOfFrame(frame);
    poses.clear();
    for (const testhost::Item& item : instances_.host().scene.items()) {
        if (item.type == DROVEL_ITEM_TYPE_OBJECT) {
            poses.push_back(poseOf(item.id, time));
        }
    }
}

void MotionSolver::forgetPoses() {
    framePoses_.clear();
    poses_.clear();
    for (auto* reads : {&frameRead_, &finalRead_}) {
        for (std::optional<FinalRead>& read : *reads) {
            read.reset();
        }
    }
    cycles_.clear();
    ++cycleRecords_;
}

std::optional<std::size_t> MotionSolver::referenceOf(const Follower& follower) const {
    const std::size_t index = instances_.indexOf(follower);
    if (index >= referenceRead_.size() || !referenceRead_[index]) {
        return std::nullopt;
    }
    return instances_.objectOf(*referenceRead_[index]);
}

const MotionSolver::FinalRead* MotionSolver::keptRead(const Follower& follower, double time) const {
    const std::size_t index = instances_.indexOf(follower);
    const std::uint64_t key = poseKey(follower.item, time).time;
    const FinalRead* kept = nullptr;
    for (const auto* reads : {&frameRead_, &finalRead_}) {
        if (index < reads->size() && (*reads)[index] && (*reads)[index]->time == key) {
            kept = &*(*reads)[index];
        }
    }
    return kept;
}

bool MotionSolver::knownPose(const PoseKey& key, Pose& pose) {
    if (!cycles_.empty()) {
        if (const auto member = cycles_.find(key); member != cycles_.end()) {
            // A member of a cycle is never kept among the other poses.
            if (member->second.known) {
                pose = member->second.pose;
            }
            return member->second.known;
        }
    }
    std::int64_t frame = 0;
    if (framePoses_.frameOf(std::bit_cast<double>(key.time), frame)) {
        const std::size_t follower = instances_.followerIndex(key.item);
        return follower != kNoIndex && framePoses_.find(frame, follower, pose);
    }
    return poses_.find(key, pose);
}

bool MotionSolver::reopensCut(const PoseKey& key) const {
    // A member where a cycle is cut, still on the stack, is asked for from
    // above it: another loop through it. Its keys answer when that loop's
    // first listed member is cut already (itself or another); otherwise that
    // loop is cut there too.
    if (cycles_.empty()) {
        return false;
    }
    const auto open = onStack_.find(key);
    if (open == onStack_.end() || !stack_[open->second].cut) {
        return false;
    }
    return !stack_[firstListed(open->second)].cut;
}

bool MotionSolver::givenAnswer(const PoseKey& key, Pose& pose) const {
    for (std::size_t i = stack_.back().answersBegin; i < answers_.size(); ++i) {
        if (answers_[i].key == key) {
            pose = answers_[i].pose;
            return true;
        }
    }
    return false;
}

testhost::Vec3 MotionSolver::answer(ItemId item, int code, double time) {
    const int group = testhost::groupOfParamCode(code);
    if (group < 0) {
        return testhost::Vec3{};
    }
    const auto part = static_cast<std::size_t>(group);
    const PoseKey key = poseKey(item, time);
    const std::size_t follower = instances_.followerIndex(item);
    Pose pose;
    if (stack_.empty()) {
        // Asked outside any evaluation (an options panel may; an evaluation
        // is always of the request on top of the stack): what is known, else
        // the keys.
        if (follower == kNoIndex || !knownPose(key, pose)) {
            pose = instances_.keyframed(item, time);
        }
        return pose.group[part];
    }
    if (current_.lastAnswer && current_.lastAnswer->key == key) {
        if (code == DROVEL_PARAM_ROTATION) {
            noteReference(item, time, current_.lastAnswer->pose);
        }
        return current_.lastAnswer->pose.group[part];
    }
    if (follower == kNoIndex) {
        pose = instances_.keyframed(item, time);
        // A request made after a provisional answer may be one the
        // follower never makes: its values are not the scene's fault.
        if (!current_.missing && !current_.notFinite) {
            current_.notFinite = notFinite(item, time, pose);
        }
    } else if (reopensCut(key) || (!givenAnswer(key, pose) && !knownPose(key, pose))) {
        pose =
            instances_.keyframed(item, time); // for the time being: this evaluation is done again
        if (!current_.missing) {
            current_.missing = Missing{key, time, follower};
        }
    }
    current_.lastAnswer = Answer{key, pose};
    if (code == DROVEL_PARAM_ROTATION) {
        noteReference(item, time, pose);
    }
    return pose.group[part];
}

void MotionSolver::noteReference(ItemId item, double time, const Pose& pose) {
    current_.referenceAsked = item;
    current_.referenceTime = time;
    current_.referencePose = pose;
}

Pose MotionSolver::poseOf(ItemId item, double time) {
    const std::size_t follower = instances_.followerIndex(item);
    if (follower == kNoIndex) {
        const Pose pose = instances_.keyframed(item, time);
        checkFinite(item, time, pose);
        return pose;
    }
    const PoseKey key = poseKey(item, time);
    Pose pose;
    if (knownPose(key, pose)) {
        return pose;
    }
    return resolve(Missing{key, time, follower});
}

void MotionSolver::push(const Missing& request, bool guess) {
    std::size_t shadows = kNoIndex;
    if (const auto [at, added] = onStack_.try_emplace(request.key, stack_.size()); !added) {
        shadows = at->second;
        at->second = stack_.size();
    }
    stack_.push_back(Request{request.key, request.time, request.follower, answers_.size(), 0, guess,
                             false, false, shadows});
}

namespace {

// The time a follower that reads at that distance before t asks for: never
// before time 0.
double guessedTime(double time, double offset) {
    const double at = time - offset;
    return at >= 0.0 ? at : 0.0;
}

} // namespace

bool MotionSolver::guessAhead() {
    Request& top = stack_.back();
    if (top.guessed) {
        return false;
    }
    top.guessed = true;
    const Hint& hint = hints_[top.follower];
    if (!hint.stable || stack_.size() >= depthLimit_) {
        return false;
    }
    const double time = guessedTime(top.time, hint.offset);
    const PoseKey key = poseKey(hint.reference, time);
    Pose pose;
    if (onStack_.count(key) != 0 || givenAnswer(key, pose) || knownPose(key, pose)) {
        return false;
    }
    push(Missing{key, time, instances_.followerIndex(hint.reference)}, true);
    return true;
}

void MotionSolver::learnHint(const Request& request) {
    Hint& hint = hints_[request.follower];
    if (current_.referenceAsked == 0 ||
        instances_.followerIndex(current_.referenceAsked) == kNoIndex) {
        hint = Hint{};
        return;
    }
    // A hint that gives this read holds: a read at time 0 of a follower
    // whose lag reaches before the start is one.
    if (hint.reference == current_.referenceAsked &&
        std::bit_cast<std::uint64_t>(guessedTime(request.time, hint.offset)) ==
            std::bit_cast<std::uint64_t>(current_.referenceTime)) {
        hint.stable = true;
        return;
    }
    // Else the distance as the follower most likely holds it: a lag of 32
    // bits gives the same time as the difference, and holds from one time
    // to the next where the difference, rounded, may not.
    const double difference = request.time - current_.referenceTime;
    double offset = difference;
    if (std::abs(difference) <= static_cast<double>(std::numeric_limits<float>::max())) {
        const double narrow = static_cast<float>(difference);
        if (std::bit_cast<std::uint64_t>(guessedTime(request.time, narrow)) ==
            std::bit_cast<std::uint64_t>(current_.referenceTime)) {
            offset = narrow;
        }
    }
    hint = Hint{current_.referenceAsked, offset, false};
}

bool MotionSolver::guessesAbove(std::size_t index) const {
    for (std::size_t i = index + 1; i < stack_.size(); ++i) {
        if (stack_[i].guess) {
            return true;
        }
    }
    return false;
}

void MotionSolver::dropGuesses() {
    std::size_t lowest = stack_.size();
    for (std::size_t i = stack_.size(); i-- > 0;) {
        if (stack_[i].guess) {
            lowest = i;
        }
    }
    while (stack_.size() > lowest) {
        pop();
    }
}

void MotionSolver::pop() {
    if (stack_.back().shadows != kNoIndex) {
        onStack_[stack_.back().key] = stack_.back().shadows;
    } else {
        onStack_.erase(stack_.back().key);
    }
    answers_.resize(stack_.back().answersBegin);
    stack_.pop_back();
}

void MotionSolver::keep(const Request& request, const Pose& pose) {
    if (!cycles_.empty()) {
        if (const auto member = cycles_.find(request.key); member != cycles_.end()) {
            member->second = CycleMember{true, pose};
            return;
        }
    }
    // A member whose cycle's records have been dropped since: its pose
    // depends on a cut no longer recorded, so it is not kept either.
    if (request.cycleRecords != 0) {
        return;
    }
    std::int64_t frame = 0;
    if (framePoses_.frameOf(request.time, frame)) {
        framePoses_.insert(frame, request.follower, pose);
        return;
    }
    poses_.insert(request.key, pose);
}

testhost::Motion MotionSolver::evaluateTop() {
    const Request& top = stack_.back();
    const Follower& follower = followers_[top.follower];
    current_ = Evaluation{};
    ++evaluations_;
    const testhost::Motion motion = follower.handler->evaluate(
        follower.instance, follower.item, top.time, instances_.frameOfTime(top.time));
    if (current_.notFinite) {
        throw MotionError(*current_.notFinite);
    }
    return motion;
}

Pose MotionSolver::resolve(const Missing& root) {
    // Whatever stops the work, the next request starts from an empty stack.
    // (Emptied only when it is not: clearing a hash map costs its buckets.)
    struct Unwind {
        MotionSolver& solver;
        ~Unwind() {
            if (!solver.stack_.empty()) {
                solver.stack_.clear();
                solver.onStack_.clear();
                solver.answers_.clear();
            }
        }
    } unwind{*this};

    push(root);
    // Cleared for the rest of this request once a guess stood in the way.
    bool guessing = true;
    for (;;) {
        if (guessing && guessAhead()) {
            continue;
        }
        const testhost::Motion motion = evaluateTop();
        if (current_.missing) {
            if (const auto open = onStack_.find(current_.missing->key); open != onStack_.end()) {
                if (guessesAbove(open->second)) {
                    // Not a cycle of what was asked for: a guess links it.
                    dropGuesses();
                    guessing = false;
                } else if (stack_[firstListed(open->second)].cut) {
                    // A loop through a member already cut, whose keys stand:
                    // the request below it is worked out again from the
                    // cut, above it, so that the cut member's own
                    // evaluation goes on to its other requests.
                    push(*current_.missing);
                } else if (std::optional<Pose> done = cutCycle(open->second)) {
                    return *done;
                }
            } else if (stack_.size() >= depthLimit_ && guessesAbove(0)) {
                dropGuesses();
                guessing = false;
            } else if (stack_.size() >= depthLimit_) {
                const Request& bottom = stack_.front();
                throw MotionError(instances_.nameOf(followers_[bottom.follower].item) +
                                  ": its motion at " + whereIs(bottom.time) +
                                  " depends on a chain of more than " +
                                  std::to_string(depthLimit_) +
                                  " other motions (references and lag-control objects), "
                                  "more than the simulator follows");
            } else {
                push(*current_.missing);
            }
            continue;
        }

        const Request& top = stack_.back();
        const Follower& follower = followers_[top.follower];
        // A member where a cycle is cut keeps its keys, whatever its
        // modifier gives there.
        const Pose pose = top.cut ? instances_.keyframed(follower.item, top.time)
                                  : applied(instances_.keyframed(follower.item, top.time), motion);
        checkFinite(follower.item, top.time, pose);
        if (current_.referenceAsked != 0) {
            referenceRead_[top.follower] = current_.referenceAsked;
        }
        std::int64_t frame = 0;
        (framePoses_.frameOf(top.time, frame) ? frameRead_ : finalRead_)[top.follower] = FinalRead{
            top.key.time, current_.referenceAsked, current_.referenceTime, current_.referencePose};
        learnHint(top);
        if (motion.wroteNothing()) {
            warnOnce("no reference " + std::to_string(follower.item),
                     instances_.nameOf(follower.item) +
                         ": its modifier found no reference object, so it keeps its own motion");
        }
        if (std::optional<Pose> done = finishTop(pose)) {
            return *done;
        }
    }
}

std::optional<Pose> MotionSolver::finishTop(const Pose& pose) {
    const Request& top = stack_.back();
    keep(top, pose);
    const PoseKey key = top.key;
    pop();
    if (stack_.empty()) {
        return pose;
    }
    answers_.push_back(Answer{key, pose});
    return std::nullopt;
}

bool MotionSolver::listedBefore(const Request& a, const Request& b) const {
    const Follower& first = followers_[a.follower];
    const Follower& second = followers_[b.follower];
    if (first.object != second.object) {
        return first.object < second.object;
    }
    if (a.time != b.time) {
        return a.time < b.time;
    }
    return a.key.time < b.key.time; // +0 before -0, whichever came first
}

std::vector<std::size_t> MotionSolver::loopPath(std::size_t first) const {
    // A request worked out again above a cut (see resolve) stands where the
    // one it shadows stood; what lay between them is the way round through
    // the cut, a loop of its own.
    std::vector<std::size_t> path;
    for (std::size_t i = first; i < stack_.size(); ++i) {
        const std::size_t shadowed = stack_[i].shadows;
        if (shadowed != kNoIndex && shadowed >= first) {
            while (!path.empty() && path.back() != shadowed) {
                path.pop_back();
            }
            if (!path.empty()) {
                path.back() = i;
                continue;
            }
        }
        path.push_back(i);
    }
    return path;
}

std::size_t MotionSolver::firstListed(std::size_t first) const {
    const std::vector<std::size_t> path = loopPath(first);
    std::size_t cut = path.front();
    for (std::size_t i : path) {
        if (listedBefore(stack_[i], stack_[cut])) {
            cut = i;
        }
    }
    return cut;
}

std::optional<Pose> MotionSolver::cutCycle(std::size_t first) {
    const std::size_t cut = firstListed(first);
    warnCycle(first, cut);
    if (cycles_.size() + (stack_.size() - first) > kCycleMembers) {
        cycles_.clear();
        ++cycleRecords_;
    }
    for (std::size_t i = first; i < stack_.size(); ++i) {
        cycles_.try_emplace(stack_[i].key);
        stack_[i].cycleRecords = cycleRecords_;
    }
    // The members above the cut were asked for on its behalf only; they are
    // worked out again, from the cut, when they are asked for.
    while (stack_.size() > cut + 1) {
        pop();
    }
    Request& member = stack_.back();
    const ItemId item = followers_[member.follower].item;
    const Pose pose = instances_.keyframed(item, member.time);
    checkFinite(item, member.time, pose);
    if (member.cut) {
        // Its own evaluation came round to it again: a loop already cut.
        return finishTop(pose);
    }
    // Its keys stand for every request of it at that time; its modifier is
    // still evaluated there, with the cut in place, so that every other
    // loop through it is found and cut as well.
    member.cut = true;
    cycles_[member.key] = CycleMember{true, pose};
    return std::nullopt;
}

void MotionSolver::warnCycle(std::size_t first, std::size_t cut) {
    // From the cut round to it again, so that the message is the same from
    // whichever side the cycle was entered.
    const std::vector<std::size_t> loop = loopPath(first);
    const std::size_t length = loop.size();
    const std::size_t start =
        static_cast<std::size_t>(std::find(loop.begin(), loop.end(), cut) - loop.begin());
    std::set<ItemId> members;
    std::string path;
    for (std::size_t k = 0; k <= length; ++k) {
        const std::size_t i = loop[(start + k) % length];
        const ItemId item = followers_[stack_[i].follower].item;
        members.insert(item);
        path += (k == 0 ? "" : " -> ") + instances_.nameOf(item);
    }
    const std::string cutName = instances_.nameOf(followers_[stack_[cut].follower].item);
    // The same items meet in a cycle at many times; it is one cycle all the
    // same.
    std::string key = "cycle";
    for (ItemId member : members) {
        key += " " + std::to_string(member);
    }
    warnOnce(key, "cycle of references " + path + ": it is cut at " + cutName +
                      ", the first of them in the scene, where " + cutName +
                      " gets its keyframed motion");
}

void MotionSolver::warnOnce(const std::string& key, std::string message) {
    if (warned_.insert(key).second) {
        warnings_.push_back(std::move(message));
    }
}

} // namespace drovel::simulator
