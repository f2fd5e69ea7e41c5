/*
 * Sets up the host's scene for a SceneFile and keeps one module instance for each object with a
 * modifier. Construction builds the items, creates a motion handler per server name, then creates
 * the instances and loads their settings blocks. Two tables indexed by item id lead back to
 * objects and followers. The remaining methods look things up, read keyframed poses or pass calls
 * on to a follower's handler, and savedScene collects the current settings for writing.
 */
#include "host/simulator/scene_instances.h"

#include <cmath>
#include <limits>

#include "host/testhost/panel_opening.h"
#include "host/testhost/streams.h"

namespace drovel::simulator {

namespace {

constexpr int kInterfaceVersion = 2;

} // namespace

SceneInstances::SceneInstances(const testhost::ModuleLibrary& module, SceneFile scene)
    : module_(module), scene_(std::move(scene)) {
    try {
        start();
    } catch (...) {
        releaseInstances(); // no destructor runs for a constructor that throws
        throw;
    }
}

// Index i serves both the items and the file's objects, which needs the items in the order
// buildScene added them.
void SceneInstances::start() {
    // Long runs would fill the trace with millions of lines; a caller that
    // wants it turns it back on.
    host_.trace.enabled = false;
    host_.scene = buildScene(scene_);

    const std::vector<ItemId> items = host_.scene.itemsOfType(DROVEL_ITEM_TYPE_OBJECT);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The table grows to the largest id, and ids that belong to no object keep kNoIndex, which
        // objectOf reads as none.
        if (objectOfItem_.size() <= items[i]) {
            objectOfItem_.resize(static_cast<std::size_t>(items[i]) + 1, kNoIndex);
        }
        objectOfItem_[items[i]] = i;
    }
    for (std::size_t i = 0; i < scene_.objects.size(); ++i) {
        const SceneObject& object = scene_.objects[i];
        if (!object.modifier) {
            continue;
        }
        const std::string& server = object.modifier->server;
        // Followers with the same server name share one handler, so it is made and checked only
        // the first time the name appears.
        auto& handler = handlers_[server];
        if (!handler) {
            handler = std::make_unique<testhost::MotionHandler>(module_, host_, kInterfaceVersion,
                                                                server);
            if (!handler->listed()) {
                throw SimulatorError(scene_.path + ":" + std::to_string(object.modifier->line) +
                                     ": the module has no motion handler named " + quote(server));
            }
            // Nothing of a table the module did not fill is ever called.
            const std::string fault = handler->activationFault();
            if (!fault.empty()) {
                throw SimulatorError(module_.path() + ": its " + server + " motion handler " +
                                     fault);
            }
        }
        void* instance = handler->create();
        if (instance == nullptr) {
            throw SimulatorError("the module made no instance for " + quote(object.name));
        }
        if (followerOfItem_.size() <= items[i]) {
            followerOfItem_.resize(static_cast<std::size_t>(items[i]) + 1, kNoIndex);
        }
        followerOfItem_[items[i]] = followers_.size();
        // Recorded before its block is loaded, so that releaseInstances also destroys this
        // instance if loading throws. The handler's address stays valid as the map grows, because
        // the map holds it through a unique_ptr.
        followers_.push_back(Follower{i, items[i], instance, handler.get()});
        // As when the host opens a scene: the instance reads its block.
        handler->loadLines(instance, object.modifier->block);
    }
}

SceneInstances::~SceneInstances() {
    releaseInstances();
}

// Needs the handlers still alive, which holds in the destructor's body, since members go after it.
// Clearing the list makes a second call harmless.
void SceneInstances::releaseInstances() {
    for (const Follower& follower : followers_) {
        follower.handler->destroy(follower.instance);
    }
    followers_.clear();
}

// Names need not be unique in a scene; the first follower in file order wins. The pointer leads
// into followers_.
const Follower* SceneInstances::follower(std::string_view name) const {
    for (const Follower& candidate : followers_) {
        if (scene_.objects[candidate.object].name == name) {
            return &candidate;
        }
    }
    return nullptr;
}

// Gives 0 for an unknown name, which is no item's id, as ids begin at 1.
ItemId SceneInstances::itemOf(std::string_view name) const {
    return host_.scene.idOf(std::string(name)).value_or(0);
}

std::optional<std::size_t> SceneInstances::objectOf(ItemId item) const {
    if (item >= objectOfItem_.size() || objectOfItem_[item] == kNoIndex) {
        return std::nullopt;
    }
    return objectOfItem_[item];
}

std::string SceneInstances::nameOf(ItemId item) const {
    const testhost::Item* found = host_.scene.find(item);
    return found == nullptr ? "item " + std::to_string(item) : quote(found->name);
}

// The pose from the object's own keys alone, one parameter read for each of its three groups; no
// follower is evaluated.
Pose SceneInstances::keyframed(ItemId item, double time) const {
    Pose pose;
    for (int group = 0; group < 3; ++group) {
        pose.group[static_cast<std::size_t>(group)] =
            host_.scene.param(item, testhost::paramCodeOfGroup(group), time);
    }
    return pose;
}

// Rounds to the nearest frame: 0.52 s at 24 fps is 12.48, so frame 12.
int SceneInstances::frameOfTime(double time) const {
    // The frame the host would give for that time; the module does not read
    // it. A lag time beyond every frame number gives the first or the last.
    const double frame = std::round(time * scene_.fps);
    // The limits are applied before the cast, which is undefined for values outside int. Written
    // as a negation, this test also catches NaN and gives the first frame.
    if (!(frame > static_cast<double>(std::numeric_limits<int>::min()))) {
        return std::numeric_limits<int>::min();
    }
    if (!(frame < static_cast<double>(std::numeric_limits<int>::max()))) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(frame);
}

// The modifier can be read without a test, because followers are made only for objects that have
// one.
int SceneInstances::openOptions(const Follower& follower) const {
    return testhost::openOptionsPanel(module_, scene_.objects[follower.object].modifier->server,
                                      host_, follower.instance);
}

std::string SceneInstances::describe(const Follower& follower) const {
    const char* text = follower.handler->describe(follower.instance);
    return text == nullptr ? std::string() : std::string(text);
}

// Works on a copy: keys, comments and order stay as read, and only the settings blocks are
// replaced by what the instances save now. scene_ itself keeps the blocks it was loaded with.
SceneFile SceneInstances::savedScene() const {
    SceneFile saved = scene_;
    for (const Follower& follower : followers_) {
        std::vector<std::string>& block = saved.objects[follower.object].modifier->block;
        block = testhost::LineSink::texts(follower.handler->saveLines(follower.instance));
    }
    return saved;
}

} // namespace drovel::simulator
