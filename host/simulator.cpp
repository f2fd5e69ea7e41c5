/*
 * Builds host items and module instances from a scene file, then works out poses by letting host
 * and module call each other. evaluateFrame asks poseOf for each object; for a follower that calls
 * the module's handler, whose questions about other items come back through itemMotion into
 * poseOf. The stack evaluating_ shows when this recursion has come round to an item still open,
 * and memo_ keeps finished poses. A change of settings or keyframes must be followed by
 * forgetPoses, or old poses are returned.
 */
#include "host/simulator.h"

#include <bit>
#include <cmath>

#include "host/streams.h"

namespace drovel::host {

namespace {

constexpr int kInterfaceVersion = 2;
constexpr int kPanelInterfaceVersion = 1;

std::string quote(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The pose as the host reports it after an evaluation: what the modifier
// set, and the keyframes where it set nothing.
Pose applied(Pose pose, const Motion& motion) {
    if (motion.position) pose.group[0] = *motion.position;
    if (motion.rotation) pose.group[1] = *motion.rotation;
    if (motion.scaling) pose.group[2] = *motion.scaling;
    return pose;
}

} // namespace

Simulator::Simulator(const ModuleLibrary& module, SceneFile scene)
    : module_(module), scene_(std::move(scene)) {
    try {
        start();
    } catch (...) {
        releaseInstances(); // no destructor runs for a constructor that throws
        throw;
    }
}

void Simulator::start() {
    // Long runs would fill the trace with millions of lines; a caller that
    // wants it turns it back on.
    host_.trace.enabled = false;
    host_.scene = buildScene(scene_);
    // The callback holds this, so the simulator must stay at its address while host_ can call it.
    host_.itemMotion = [this](ItemId item, int code, double time) {
        if (!evaluating_.empty() && code == DROVEL_PARAM_ROTATION) {
            // Noted before poseOf runs, while the top of the stack is still the follower that
            // asks. A later rotation read by the same follower replaces this one.
            referenceRead_[evaluating_.back()] = item;
        }
        const int group = groupOfParamCode(code);
        // A code that belongs to no group gives a zero vector.
        return group < 0 ? Vec3{} : poseOf(item, time).group[static_cast<std::size_t>(group)];
    };

    const std::vector<ItemId> items = host_.scene.itemsOfType(DROVEL_ITEM_TYPE_OBJECT);
    // Index i is used for both lists, so the host's object items must be in the order of the scene
    // file's objects.
    for (std::size_t i = 0; i < scene_.objects.size(); ++i) {
        const SceneObject& object = scene_.objects[i];
        if (!object.modifier) {
            continue;
        }
        const std::string& server = object.modifier->server;
        // Followers with the same server name share one handler, which is made and activated at
        // the first of them.
        auto& handler = handlers_[server];
        if (!handler) {
            handler = std::make_unique<MotionHandler>(module_, host_, kInterfaceVersion, server);
            const int result = handler->activationResult();
            if (result != 0) {
                throw SimulatorError(
                    scene_.path + ":" + std::to_string(object.modifier->line) + ": " +
                    (result < 0 ? "the module has no motion handler named " + quote(server)
                                : "the module's motion handler " + quote(server) +
                                      " did not activate (result " + std::to_string(result) +
                                      ")"));
            }
        }
        void* instance = handler->create();
        if (instance == nullptr) {
            throw SimulatorError("the module made no instance for " + quote(object.name));
        }
        // The index is taken before the push, so it is the one the new follower gets.
        followerOfItem_[items[i]] = followers_.size();
        // Listed before its block is loaded, so that releaseInstances also destroys this instance
        // if loading throws.
        followers_.push_back(Follower{i, items[i], instance, handler.get()});
        // As when the host opens a scene: the instance reads its block.
        handler->loadLines(instance, object.modifier->block);
    }
}

Simulator::~Simulator() {
    releaseInstances();
}

// Must run while handlers_ is alive, since each instance is destroyed through its handler. Both
// callers ensure this: members are torn down only after the destructor's body or the constructor's
// catch block.
void Simulator::releaseInstances() {
    for (const Follower& follower : followers_) {
        follower.handler->destroy(follower.instance);
    }
    followers_.clear();
}

const Simulator::Follower* Simulator::follower(std::string_view name) const {
    for (const Follower& candidate : followers_) {
        if (scene_.objects[candidate.object].name == name) {
            return &candidate;
        }
    }
    return nullptr;
}

ItemId Simulator::itemOf(std::string_view name) const {
    // Item ids start at 1, so 0 can stand for no item.
    return host_.scene.idOf(std::string(name)).value_or(0);
}

const Simulator::Follower* Simulator::followerOfItem(ItemId item) const {
    const auto found = followerOfItem_.find(item);
    // The pointer leads into followers_, which does not grow after start, so it stays valid
    // through nested evaluations.
    return found == followerOfItem_.end() ? nullptr : &followers_[found->second];
}

std::string Simulator::nameOf(ItemId item) const {
    const Item* found = host_.scene.find(item);
    return found == nullptr ? "item " + std::to_string(item) : quote(found->name);
}

// Reads the scene's keys only and never calls the module, which is why it can end a cycle.
Pose Simulator::keyframed(ItemId item, double time) const {
    Pose pose;
    for (int group = 0; group < 3; ++group) {
        pose.group[static_cast<std::size_t>(group)] =
            host_.scene.param(item, paramCodeOfGroup(group), time);
    }
    return pose;
}

std::vector<Pose> Simulator::evaluateFrame(int frame) {
    const double time = scene_.timeOfFrame(frame);
    std::vector<Pose> poses;
    for (ItemId item : host_.scene.itemsOfType(DROVEL_ITEM_TYPE_OBJECT)) {
        poses.push_back(poseOf(item, time));
    }
    return poses;
}

RunResult Simulator::run() {
    // Settings may have changed since poses were last worked out, so a run starts with none kept.
    forgetPoses();
    RunResult result;
    result.fps = scene_.fps;
    result.firstFrame = scene_.firstFrame;
    for (const SceneObject& object : scene_.objects) {
        result.tracks.push_back(Track{object.name, object.modifier.has_value(), {}, {}});
    }
    // The last frame is included: 1 to 24 gives 24 poses, and a last frame before the first gives
    // none.
    for (int frame = scene_.firstFrame; frame <= scene_.lastFrame; ++frame) {
        const std::vector<Pose> poses = evaluateFrame(frame);
        for (std::size_t i = 0; i < poses.size() && i < result.tracks.size(); ++i) {
            result.tracks[i].poses.push_back(poses[i]);
        }
    }
    const std::vector<ItemId> items = host_.scene.itemsOfType(DROVEL_ITEM_TYPE_OBJECT);
    for (const Follower& follower : followers_) {
        if (auto read = referenceRead_.find(follower.item); read != referenceRead_.end()) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                // Turns the item id into an object index; a reference that is not among the object
                // items leaves the track's reference empty.
                if (items[i] == read->second) {
                    result.tracks[follower.object].reference = i;
                }
            }
        }
    }
    return result;
}

Pose Simulator::poseOf(ItemId item, double time) {
    const auto key = std::make_pair(item, std::bit_cast<std::uint64_t>(time));
    // Looked up before the cycle test, so a pose already finished for this time is used even while
    // its item is open at another time.
    if (auto known = memo_.find(key); known != memo_.end()) {
        return known->second;
    }
    const Follower* follower = followerOfItem(item);
    if (follower == nullptr) {
        return keyframed(item, time);
    }
    for (ItemId open : evaluating_) {
        // Only the item is compared, not the time. If A at 2.0 s reads B at 1.5 s, and B reads A
        // at 1.0 s, A is still open and gives its keys at 1.0 s.
        if (open == item) {
            warnCycle(item);
            return keyframed(item, time); // not kept: outside the cycle it is evaluated
        }
    }
    const Pose pose = evaluateFollower(*follower, time);
    // Stored by key only now, because nested evaluations add to memo_ and may invalidate an
    // iterator taken earlier.
    memo_[key] = pose;
    return pose;
}

Pose Simulator::evaluateFollower(const Follower& follower, double time) {
    evaluating_.push_back(follower.item);
    ++evaluations_;
    // The frame the host would give for that time; the module does not read it.
    const int frame = static_cast<int>(std::lround(time * scene_.fps));
    // The module may ask for other items in here, which pushes and pops further followers above
    // this one.
    const Motion motion = follower.handler->evaluate(follower.instance, follower.item, time, frame);
    evaluating_.pop_back();
    // The warning is keyed by item id, so two followers of the same name each get their own.
    if (motion.wroteNothing()) {
        warnOnce("no reference " + std::to_string(follower.item),
                 nameOf(follower.item) +
                     ": its modifier found no reference object, so it keeps its own motion");
    }
    return applied(keyframed(follower.item, time), motion);
}

void Simulator::warnCycle(ItemId item) {
    std::string path;
    std::set<ItemId> members;
    bool inCycle = false;
    for (ItemId open : evaluating_) {
        // Items below the first match only led into the cycle. With A, B, C open and B asked for
        // again, the path is B -> C -> B.
        inCycle = inCycle || open == item;
        if (inCycle) {
            path += nameOf(open) + " -> ";
            members.insert(open);
        }
    }
    path += nameOf(item);
    // The same cycle closes at another of its members when that one is
    // asked for first; it is one cycle all the same.
    std::string key = "cycle";
    // The set gives the ids in ascending order, so items 2 and 3 make "cycle 2 3" from whichever
    // side the cycle was entered.
    for (ItemId member : members) {
        key += " " + std::to_string(member);
    }
    warnOnce(key, "cycle of references " + path + ": where the cycle closes, " + nameOf(item) +
                      " gets its keyframed motion");
}

void Simulator::warnOnce(const std::string& key, std::string message) {
    if (warned_.insert(key).second) {
        warnings_.push_back(std::move(message));
    }
}

int Simulator::openOptions(const Follower& follower) {
    // Every follower has a modifier, since start passes over objects without one.
    const std::string& server = scene_.objects[follower.object].modifier->server;
    ServerActivation activation = module_.findServer("ItemMotionInterface", server);
    if (activation == nullptr) {
        return -1;
    }
    const int result = host_.activate(activation, kPanelInterfaceVersion, follower.instance);
    // The panel may have changed the instance's settings, so kept poses are dropped whatever the
    // result.
    forgetPoses();
    return result;
}

std::string Simulator::describe(const Follower& follower) const {
    const char* text = follower.handler->describe(follower.instance);
    return text == nullptr ? std::string() : std::string(text);
}

SceneFile Simulator::savedScene() const {
    SceneFile saved = scene_;
    for (const Follower& follower : followers_) {
        std::vector<std::string>& block = saved.objects[follower.object].modifier->block;
        // Only the copy gets the new block; scene_ keeps the one that was loaded.
        block = LineSink::texts(follower.handler->saveLines(follower.instance));
    }
    return saved;
}

} // namespace drovel::host
