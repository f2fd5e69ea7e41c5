// The motion handler's activation for each interface version: the entries
// it writes, its lookup of the item information, and what the module does
// with the item information it got, or did not get.
#include <cstdint>
#include <limits>

#include "host/checks/check_kit.h"
#include "host/checks/instance_view.h"
#include "host/testhost/heap_watch.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

constexpr char kItemInfo[] = DROVEL_SERVICE_ITEM_INFO;

std::string resultAndEntries(const MotionHandler& handler) {
    return "result " + std::to_string(handler.activationResult()) + ", entries " +
           handler.writtenEntries();
}

// What each version writes: six entries for version 1, whose table ends
// there (the seventh is the host's), seven for version 2.
std::string entriesOf(int version) {
    return version == 1 ? "wwwwww-" : "wwwwwww";
}

// ---- activation

Outcome activationEntries(Context& context, int version) {
    Rig rig(context.module, version);
    return same("result 0, entries " + entriesOf(version) + " (w written, - left alone)",
                resultAndEntries(rig.handler) + " (w written, - left alone)");
}

Outcome activationVersion1(Context& context) {
    return activationEntries(context, 1);
}

Outcome activationVersion2(Context& context) {
    return activationEntries(context, 2);
}

Outcome itemInfoLookup(Context& context) {
    Findings f;
    for (int version : {1, 2}) {
        Rig rig(context.module, version);
        const auto calls =
            callsDuring(rig, [&] { MotionHandler again(context.module, rig.host, version); });
        f.same("version " + std::to_string(version), "lookup(\"LW Item Info\", 0)",
               callList(calls));
    }
    return f.outcome("one lookup of \"LW Item Info\" at each activation of either version");
}

// A refused version writes nothing, asks nothing, and leaves the item
// information of the activation before it in place.
Outcome unsupportedVersions(Context& context) {
    Rig rig(context.module);
    void* instance = requireInstance(rig.create());
    rig.load(instance, blockOf({0.25, 0, "none", kLeader}));
    Findings f;
    for (std::int32_t version :
         {0, 3, -1, 4, 100, 0x10002, std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max()}) {
        std::string got;
        const auto calls = callsDuring(rig, [&] {
            MotionHandler refused(context.module, rig.host, version);
            got = resultAndEntries(refused);
        });
        f.same("version " + std::to_string(version), "result 1, entries -------, no host call",
               got + ", " + callList(calls));
    }
    Motion motion;
    const auto calls = callsDuring(rig, [&] { motion = rig.evaluate(instance, 1.0); });
    f.same("then the evaluation of an instance that names Leader",
           "2 firstItem through the item information of the activation before them, and a "
           "motion written",
           std::to_string(countOf(calls, "firstItem(")) +
               " firstItem through the item information of the activation before them, and " +
               motionWritten(motion));
    return f.outcome("versions 0, 3, -1, 4, 100, 0x10002 and the extremes: result 1, no entry "
                     "written, no host call, the earlier item information kept");
}

Outcome missingItemInfo(Context& context) {
    Findings f;
    for (int version : {1, 2}) {
        Rig rig(context.module, version);
        rig.host.missingServices.insert(kItemInfo);
        std::string got;
        const auto calls = callsDuring(rig, [&] {
            MotionHandler failed(context.module, rig.host, version);
            got = resultAndEntries(failed);
        });
        // The table is filled before the lookup, so it stays filled.
        f.same("version " + std::to_string(version),
               "result 2, entries " + entriesOf(version) + ", lookup(\"LW Item Info\", 0)",
               got + ", " + callList(calls));
    }
    return f.outcome("result 2 with the table filled when the host has no \"LW Item Info\", "
                     "either version");
}

// What the module does while the last activation found no item information:
// it cannot look names up or read an object's motion, so an evaluation asks
// nothing and writes nothing, and a save writes the names it holds (a set
// id cannot be refreshed). Once an activation finds the service again, the
// names are looked up at the next evaluation.
Outcome withoutItemInfo(Context& context) {
    Findings f;
    for (int version : {1, 2}) {
        const std::string v = "version " + std::to_string(version) + ", ";
        Rig rig(context.module, version);
        void* fresh = rig.create();
        void* loaded = rig.create();
        void* resolved = rig.create();
        requireInstances({fresh, loaded, resolved});
        const Settings named{1.5, 0, kLagControl, kLeader};
        const Settings seen{0.75, 0, "none", kLeader2};
        rig.load(loaded, blockOf(named));
        rig.load(resolved, blockOf(seen));
        rig.evaluate(resolved, 1.0);
        // Its save would write the new name if it still asked the host.
        rig.host.scene.rename(rig.leader2, "Leader 2 renamed");

        rig.host.missingServices.insert(kItemInfo);
        MotionHandler failed(context.module, rig.host, version);
        f.same(v + "the activation", "result 2",
               "result " + std::to_string(failed.activationResult()));

        const std::vector<std::pair<const char*, void*>> instances = {
            {"a new instance", fresh},
            {"an instance loaded with names", loaded},
            {"an instance whose names were looked up before", resolved}};
        for (const auto& [about, instance] : instances) {
            void* const evaluated = instance;
            Motion motion;
            const auto calls =
                callsDuring(rig, [&] { motion = failed.evaluate(evaluated, rig.follower, 1.0); });
            f.same(v + "evaluation of " + about, "no host call, nothing written",
                   callList(calls) + ", " + motionText(motion));
        }
        for (const auto& [instance, given] :
             {std::pair{loaded, named}, std::pair{resolved, seen}}) {
            const SaveSeen saved = saveSeen(rig, instance);
            f.same(v + "save of the names " + quoted(given.ctrl) + " and " +
                       quoted(given.reference),
                   listed(blockOf(expectedAfter(given))) + " with no host call but the writes",
                   listed(saved.lines) + " with " + callList(saved.asked) +
                       (saved.asked.empty() ? " but the writes" : ""));
        }

        rig.host.missingServices.clear();
        MotionHandler again(context.module, rig.host, version);
        Motion motion;
        const auto calls =
            callsDuring(rig, [&] { motion = again.evaluate(loaded, rig.follower, 1.0); });
        f.same(v + "evaluation of the loaded instance once an activation found the service",
               "2 firstItem (its names looked up), a motion written",
               std::to_string(countOf(calls, "firstItem(")) + " firstItem (its names looked up), " +
                   motionWritten(motion));
    }
    return f.outcome("with no item information: no host call and nothing written at evaluation, "
                     "the stored names saved; the names looked up once the service is there, "
                     "either version");
}

// An item-information table of the check's own, told apart from the host's
// by the calls it records. Its objects have no names that match. Its
// entries are the host's code, as the test host's are, for the heap watch.
std::vector<std::string> ownTableCalls;

ItemId ownFirstItem(std::int32_t type, ItemId parent) {
    const heap::InHost inHost;
    ownTableCalls.push_back("firstItem(" + std::to_string(type) + ", " + std::to_string(parent) +
                            ")");
    return 0;
}

ItemId ownNextItem(ItemId item) {
    const heap::InHost inHost;
    ownTableCalls.push_back("nextItem(" + std::to_string(item) + ")");
    return 0;
}

const char* ownItemName(ItemId item) {
    const heap::InHost inHost;
    ownTableCalls.push_back("itemName(" + std::to_string(item) + ")");
    return "";
}

void ownItemParam(ItemId item, std::int32_t code, double time, double vector[3]) {
    const heap::InHost inHost;
    ownTableCalls.push_back("itemParam(" + std::to_string(item) + ", " + std::to_string(code) +
                            ", " + formatNumber(time) + ")");
    vector[0] = vector[1] = vector[2] = 0.0;
}

Outcome latestItemInfo(Context& context) {
    Rig rig(context.module);
    static ItemInfoService own = [] {
        ItemInfoService table{};
        table.firstItem = ownFirstItem;
        table.nextItem = ownNextItem;
        table.itemName = ownItemName;
        table.itemParam = ownItemParam;
        return table;
    }();
    rig.host.provideService(kItemInfo, &own);
    MotionHandler second(context.module, rig.host, 2);
    void* instance = rig.create();
    if (second.activationResult() != 0 || instance == nullptr) {
        return fail("a second activation with result 0, and an instance",
                    "result " + std::to_string(second.activationResult()) +
                        (instance == nullptr ? ", create gave null" : ""));
    }
    rig.load(instance, blockOf({0.25, 0, kLagControl, kLeader}));
    ownTableCalls.clear();
    const auto calls = callsDuring(rig, [&] { rig.evaluate(instance, 1.0); });
    const std::string got = "the latest table got " + callList(ownTableCalls) +
                            "; the earlier one got " + callList(calls);
    ownTableCalls.clear();
    return same("the latest table got firstItem(0, 0), firstItem(0, 0); the earlier one got no "
                "host call",
                got);
}

} // namespace

std::vector<CheckRow> activationChecks() {
    return {
        {"version-1",
         "A version-1 activation gives 0 and writes the six entries of its table and nothing "
         "behind them.",
         activationVersion1},
        {"version-2", "A version-2 activation gives 0 and writes all seven entries.",
         activationVersion2},
        {"unsupported-versions",
         "Any other interface version gives 1, writes no entry, calls the host for nothing and "
         "keeps the earlier item information.",
         unsupportedVersions},
        {"item-info-lookup", "Each activation looks up \"LW Item Info\" once, either version.",
         itemInfoLookup},
        {"missing-item-info",
         "Without \"LW Item Info\" the activation gives 2 with the table filled.", missingItemInfo},
        {"without-item-info",
         "With no item information an evaluation asks nothing and writes nothing, a save writes "
         "the stored names, and the names are looked up once the service is back.",
         withoutItemInfo},
        {"latest-item-info", "The module uses the item information of the latest activation only.",
         latestItemInfo},
    };
}

} // namespace drovel::checks
