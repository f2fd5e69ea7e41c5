// The simulated host: the services a module is given (global lookup, item
// information, messages) over a scene, the motion access of each evaluation,
// and a trace of every call the module makes into it.
//
// The host's tables are plain C functions with no context of their own, as a
// real host's are, so one Host is current at a time: the newest one alive.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/testhost/call_trace.h"
#include "host/testhost/scene_items.h"
#include "plugin/hostapi/host.h"

namespace drovel::testhost {

// What the module set through setParam in one evaluation, per parameter
// code; empty where it set nothing.
struct Motion {
    std::optional<Vec3> position, rotation, scaling;
    bool wroteNothing() const { return !position && !rotation && !scaling; }
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* current();

    Scene scene;
    CallTrace trace;

    // Services whose lookup gives null, by name.
    std::set<std::string> missingServices;
    // A host that has none of the services: every lookup gives null.
    bool everyLookupFails = false;
    // itemParam and getParam that return without writing the vector they
    // were given.
    bool vectorsLeftUntouched = false;
    // Services by name, given before the built-in ones (the panel service,
    // or a table of a test's own).
    void provideService(const std::string& name, void* table) { extraServices_[name] = table; }

    // The motion that itemParam reports for an item; by default its keyframes.
    // A simulator that applies modifiers replaces it.
    std::function<Vec3(ItemId, int code, double time)> itemMotion;
    // The follower's own motion that getParam reports; by default its keyframes.
    std::function<Vec3(ItemId, int code, double time)> ownMotion;

    // The error boxes shown, first and second line.
    std::vector<std::pair<std::string, std::string>> errors;

    GlobalLookup lookup() const { return &Host::lookupEntry; }
    const ItemInfoService& itemInfoService() const { return itemInfo_; }

    // Calls an activation as the host does.
    // entry: which activation, as a check names it.
    int activate(ServerActivation activation, int version, void* local,
                 const char* entry = "the handler activation") const;

    // One evaluation of a follower's motion: builds the MotionAccess, calls
    // the evaluate entry, and gives what the module set.
    Motion evaluate(EvaluateEntry entry, void* instance, ItemId follower, double time,
                    int frame = 0);

private:
    static void* lookupEntry(const char* name, int mode);
    static ItemId firstItemEntry(int32_t type, ItemId parent);
    static ItemId nextItemEntry(ItemId item);
    [[gnu::noinline]] static ItemId nextItemUnlisted(ItemId item);
    // Nothing to trace and nothing to make first: the item walk may take
    // its array.
    bool walksQuietly() const { return !trace.enabled && scene.walkReady(); }
    [[gnu::noinline]] static ItemId nextItemTraced(ItemId item);
    static const char* itemNameEntry(ItemId item);
    [[gnu::noinline]] static const char* itemNameUnlisted(ItemId item);
    [[gnu::noinline]] static const char* itemNameTraced(ItemId item);
    static void itemParamEntry(ItemId item, int32_t code, double time, double vector[3]);
    static void showErrorEntry(const char* first, const char* second);
    static void getParamEntry(int32_t code, double time, double vector[3]);
    static void setParamEntry(int32_t code, const double vector[3]);

    struct Evaluation {
        ItemId follower;
        Motion motion;
    };

    ItemInfoService itemInfo_{};
    MessageService messages_{};
    std::map<std::string, void*> extraServices_;
    std::vector<Evaluation> evaluations_; // nested while a chain evaluates
    Host* previous_ = nullptr;
};

} // namespace drovel::testhost
