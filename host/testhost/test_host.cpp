#include "host/testhost/test_host.h"

#include <cstdio>
#include <cstdlib>

#include "host/testhost/entry_call.h"
#include "host/testhost/heap_watch.h"

namespace drovel::testhost {

namespace {

Host* currentHost = nullptr;

// The current host's scene walked as an array (Scene::listedCount), for the
// item walk's entries: a module's name lookup calls them once per object,
// and with this they cost what a host's own array costs. Taken on the way
// through the entries' slow path, dropped whenever the current host
// changes; the host's trace switch and its scene's staleness are read
// through, so that tracing or changing the scene takes the slow path at
// once.
struct ListedWalk {
    ItemId nextBelow = 0; // ids 1 .. nextBelow have the next id after them
    ItemId named = 0;     // ids 1 .. named have their name at a fixed stride
    const char* names = nullptr;
    const Host* host = nullptr;
};
ListedWalk listedWalk;

void takeListedWalk(const Host& self) {
    const ItemId count = self.trace.enabled ? 0 : self.scene.listedCount();
    listedWalk =
        count == 0 ? ListedWalk{} : ListedWalk{count - 1, count, self.scene.listedNames(), &self};
}

// A call the host cannot answer is a fault of the module or the test; no
// exception may unwind through the module's frames, so stop here.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "host fault: %s\n", what);
    std::abort();
}

Host& host() {
    if (currentHost == nullptr) {
        fault("a module called the host with no host alive");
    }
    return *currentHost;
}

void fill(double vector[3], const Vec3& value) {
    vector[0] = value[0];
    vector[1] = value[1];
    vector[2] = value[2];
}

} // namespace

Host::Host() {
    itemInfo_.firstItem = &Host::firstItemEntry;
    itemInfo_.nextItem = &Host::nextItemEntry;
    itemInfo_.itemName = &Host::itemNameEntry;
    itemInfo_.itemParam = &Host::itemParamEntry;
    messages_.showError = &Host::showErrorEntry;
    itemMotion = [this](ItemId id, int code, double time) { return scene.param(id, code, time); };
    ownMotion = itemMotion;
    previous_ = currentHost;
    currentHost = this;
    listedWalk = ListedWalk{};
    Scene::walkMade = [] { listedWalk = ListedWalk{}; };
}

Host::~Host() {
    currentHost = previous_;
    listedWalk = ListedWalk{};
}

Host* Host::current() {
    return currentHost;
}

int Host::activate(ServerActivation activation, int version, void* local, const char* entry) const {
    return callEntry(entry, activation, version, lookup(), local, nullptr);
}

Motion Host::evaluate(EvaluateEntry entry, void* instance, ItemId follower, double time,
                      int frame) {
    MotionAccess access{};
    access.item = follower;
    access.frame = frame;
    access.time = time;
    access.getParam = &Host::getParamEntry;
    access.setParam = &Host::setParamEntry;
    evaluations_.push_back(Evaluation{follower, {}});
    callEntry("evaluate", entry, instance, &access);
    Motion motion = evaluations_.back().motion;
    evaluations_.pop_back();
    return motion;
}

void* Host::lookupEntry(const char* name, int mode) {
    const heap::InHost inHost;
    Host& self = host();
    self.trace.add("lookup(" + quoted(name) + ", " + std::to_string(mode) + ")");
    if (name == nullptr || self.everyLookupFails || self.missingServices.count(name) != 0) {
        return nullptr;
    }
    const std::string service = name;
    if (auto extra = self.extraServices_.find(service); extra != self.extraServices_.end()) {
        return extra->second;
    }
    if (service == DROVEL_SERVICE_ITEM_INFO) {
        return &self.itemInfo_;
    }
    if (service == DROVEL_SERVICE_MESSAGES) {
        return &self.messages_;
    }
    return nullptr;
}

namespace {

// The trace lines of the item walk, made out of line: a module's name
// lookup calls these once per object, and the walk itself should cost no
// more than a host's own list.
[[gnu::noinline, gnu::cold]] void traceFirstItem(CallTrace& trace, int32_t type, ItemId parent,
                                                 ItemId first) {
    trace.add("firstItem(" + std::to_string(type) + ", " + std::to_string(parent) + ") -> " +
              std::to_string(first));
}

[[gnu::noinline, gnu::cold]] void traceNextItem(CallTrace& trace, ItemId item, ItemId next) {
    trace.add("nextItem(" + std::to_string(item) + ") -> " + std::to_string(next));
}

[[gnu::noinline, gnu::cold]] void traceItemName(CallTrace& trace, ItemId item, const char* name) {
    trace.add("itemName(" + std::to_string(item) + ") -> " + quoted(name));
}

} // namespace

ItemId Host::firstItemEntry(int32_t type, ItemId parent) {
    const heap::InHost inHost;
    Host& self = host();
    const ItemId first = self.scene.firstOfType(type);
    if (self.trace.enabled) {
        traceFirstItem(self.trace, type, parent, first);
    }
    return first;
}

// The walk of a module's name lookup: with nothing to trace and nothing to
// make first, and so no heap call to mark, an entry is a few instructions
// and no call, the rest out of line.
ItemId Host::nextItemEntry(ItemId item) {
    const ListedWalk& walk = listedWalk;
    if (item - 1u < walk.nextBelow && walk.host->walksQuietly()) {
        return item + 1;
    }
    return nextItemUnlisted(item);
}

ItemId Host::nextItemUnlisted(ItemId item) {
    if (const Host* self = currentHost;
        self != nullptr && !self->trace.enabled && self->scene.walkReady()) {
        takeListedWalk(*self);
        return self->scene.nextOfType(item);
    }
    return nextItemTraced(item);
}

ItemId Host::nextItemTraced(ItemId item) {
    const heap::InHost inHost;
    Host& self = host();
    const ItemId next = self.scene.nextOfType(item);
    if (self.trace.enabled) {
        traceNextItem(self.trace, item, next);
    }
    return next;
}

const char* Host::itemNameEntry(ItemId item) {
    const ListedWalk& walk = listedWalk;
    if (item - 1u < walk.named && walk.host->walksQuietly()) {
        return walk.names + static_cast<std::size_t>(item - 1u) * Scene::kListedSlot;
    }
    return itemNameUnlisted(item);
}

const char* Host::itemNameUnlisted(ItemId item) {
    if (const Host* self = currentHost;
        self != nullptr && !self->trace.enabled && self->scene.walkReady()) {
        takeListedWalk(*self);
        return self->scene.nameOf(item);
    }
    return itemNameTraced(item);
}

const char* Host::itemNameTraced(ItemId item) {
    const heap::InHost inHost;
    Host& self = host();
    const char* name = self.scene.nameOf(item);
    if (self.trace.enabled) {
        traceItemName(self.trace, item, name);
    }
    return name;
}

void Host::itemParamEntry(ItemId item, int32_t code, double time, double vector[3]) {
    const heap::InHost inHost;
    Host& self = host();
    self.trace.addMade([&] {
        return "itemParam(" + std::to_string(item) + ", " + std::to_string(code) + ", " +
               formatNumber(time) + ")";
    });
    if (!self.vectorsLeftUntouched) {
        fill(vector, self.itemMotion(item, code, time));
    }
}

void Host::showErrorEntry(const char* first, const char* second) {
    const heap::InHost inHost;
    Host& self = host();
    self.trace.add("showError(" + quoted(first) + ", " + quoted(second) + ")");
    self.errors.emplace_back(first == nullptr ? "" : first, second == nullptr ? "" : second);
}

void Host::getParamEntry(int32_t code, double time, double vector[3]) {
    const heap::InHost inHost;
    Host& self = host();
    self.trace.addMade(
        [&] { return "getParam(" + std::to_string(code) + ", " + formatNumber(time) + ")"; });
    if (self.evaluations_.empty()) {
        fault("getParam outside an evaluation");
    }
    if (!self.vectorsLeftUntouched) {
        fill(vector, self.ownMotion(self.evaluations_.back().follower, code, time));
    }
}

void Host::setParamEntry(int32_t code, const double vector[3]) {
    const heap::InHost inHost;
    Host& self = host();
    const Vec3 value{vector[0], vector[1], vector[2]};
    self.trace.addMade(
        [&] { return "setParam(" + std::to_string(code) + ", " + formatVector(value) + ")"; });
    if (self.evaluations_.empty()) {
        fault("setParam outside an evaluation");
    }
    Motion& motion = self.evaluations_.back().motion;
    switch (code) {
    case DROVEL_PARAM_POSITION: motion.position = value; break;
    case DROVEL_PARAM_ROTATION: motion.rotation = value; break;
    case DROVEL_PARAM_SCALING: motion.scaling = value; break;
    default: break;
    }
}

} // namespace drovel::testhost
