// The module's heap calls, as the test host's counting allocator sees them
// (host/heap_watch.h): the one allocation of an instance in create, its
// release in destroy, and nothing on any other path; and what happens when
// that one allocation fails.
//
// Linux builds without sanitizers only: a sanitizer replaces the allocator
// itself, and a Windows module calls the C runtime DLL's, which a host
// program cannot replace. Elsewhere these tests are skipped with that reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/testhost/entry_call.h"
#include "host/testhost/heap_watch.h"
#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

using Lines = std::vector<std::string>;

// The reason is picked at compile time, and the Windows branch is tested first, so a Windows build
// gives that reason with or without a sanitizer. The text is only used once counting() has
// returned false.
const char* whyNotCounting() {
#if defined(_WIN32)
    return "the Windows module allocates from the C runtime DLL, out of the test host's reach";
#elif defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer replaces the allocator that the test host would count";
#else
    return "this program was built without the counting allocator";
#endif
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would go on with counts that mean nothing.
// Put it first in the test body.
#define SKIP_UNLESS_COUNTING()                         \
    if (!host::heap::counting()) {                     \
        GTEST_SKIP() << whyNotCounting();              \
    }

class Heap : public HandlerTest {
protected:
    // The names matter as much as the ids: the block loaded further down stores "LagCtl" and
    // "Leader" as text, and an evaluation can only turn them into ids if the scene holds objects
    // so named.
    Heap() {
        follower = host.scene.addObject("Follower");
        leader = host.scene.addObject("Leader");
        lagCtl = host.scene.addObject("LagCtl");
        host.scene.setStill(lagCtl, DROVEL_PARAM_POSITION, {0.0, 0.0, 0.5});
    }

    // The module's heap calls while `action` runs.
    host::heap::Calls during(const std::function<void()>& action) {
        // Resetting here drops whatever was counted before, so each result covers one action
        // alone. The counts are taken right after the action, before the caller's own checks run.
        host::heap::reset();
        action();
        return host::heap::moduleCalls();
    }

    ItemId follower = 0, leader = 0, lagCtl = 0;
};

// Proves the measuring tool before the next test relies on it: a create must show as one
// allocation, host work as none, and a destroy as one release.
TEST_F(Heap, TheCountingSeesTheModulesOwnCallsOnly) {
    SKIP_UNLESS_COUNTING();
    void* instance = nullptr;
    const host::heap::Calls created = during([&] { instance = handler.create(); });
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(created.allocations, 1u);
    // The host's own work between entries is not the module's.
    const host::heap::Calls hostWork = during([&] {
        // A hundred strings of 100 characters are too long for in-place storage, so the host
        // really does allocate here. A count of 0 then shows that its allocations are told apart
        // from the module's, not that nothing happened.
        std::vector<std::string> lines(100, std::string(100, 'x'));
        host.trace.add(lines.back());
    });
    EXPECT_EQ(hostWork.allocations, 0u);
    const host::heap::Calls destroyed = during([&] { handler.destroy(instance); });
    EXPECT_EQ(destroyed.allocations, 0u);
    EXPECT_EQ(destroyed.frees, 1u);
}

// Both instances are made outside during(), so their allocations are not in any path's count.
// Frees are checked as well, since a release outside destroy would mean the record had been given
// up early.
TEST_F(Heap, NoPathButCreateAllocates) {
    SKIP_UNLESS_COUNTING();
    host::HeadlessPanelService panels(host);
    void* instance = create();
    void* other = create();
    const Lines block = {"DROVEL_START", "LAG_RATE 1.5", "ELEMENT 5", "CTRL", "LagCtl",
                         "REFERENCE",    "Leader",       "DROVEL_END"};
    const auto openPanel = [&] { host::openOptionsPanel(module(), host, instance); };
    struct Path {
        const char* name;
        std::function<void()> run;
    };
    // The rows share the two instances and run in this order, which decides what they cover. The
    // block is loaded first, the save after it still finds unresolved names, the first evaluation
    // resolves them, and the second evaluation and second save then work with ids. A row moved up
    // or down may test a different path under the same name.
    const std::vector<Path> paths = {
        {"start-up and shutdown",
         [&] {
             const ModuleDescriptor& d = module().descriptor();
             host::callEntry(d.startup);
             host::callEntry(d.shutdown);
         }},
        {"handler activation, version 1", [&] { host::MotionHandler v1(module(), host, 1); }},
        {"handler activation, version 2", [&] { host::MotionHandler v2(module(), host, 2); }},
        {"copy", [&] { handler.copy(instance, other); }},
        {"load of a block", [&] { handler.loadLines(instance, block); }},
        {"load of junk", [&] { handler.loadLines(other, {"junk", "DROVEL_START"}); }},
        {"load of long lines",
         [&] { handler.loadLines(other, {"DROVEL_START", std::string(1000, 'L'), "CTRL",
                                         std::string(1000, 'N')}); }},
        {"save, unresolved", [&] { handler.saveLines(instance); }},
        {"evaluation that resolves", [&] { handler.evaluate(instance, follower, 1.0); }},
        {"evaluation, resolved", [&] { handler.evaluate(instance, follower, 1.0); }},
        {"save with ids", [&] { handler.saveLines(instance); }},
        {"description", [&] { handler.describe(instance); }},
        {"panel closed with OK",
         [&] {
             panels.script = host::AnimatorScript().pick(" LAG ctrl", leader).type("LAGRATE", 2);
             openPanel();
         }},
        {"panel cancelled",
         [&] {
             panels.script = host::AnimatorScript().cancel();
             openPanel();
         }},
        {"panel whose fifth control fails",
         [&] {
             // The failure switch belongs to the shared panel service, so it is set back before
             // the row ends; otherwise it would still be on for the rows after it.
             panels.failAddControl = 5;
             openPanel();
             panels.failAddControl = 0;
         }},
        {"panel that cannot be made",
         [&] {
             panels.failCreatePanel = true;
             openPanel();
             panels.failCreatePanel = false;
         }},
    };
    for (const Path& path : paths) {
        const host::heap::Calls calls = during(path.run);
        EXPECT_EQ(calls.allocations, 0u) << path.name;
        EXPECT_EQ(calls.frees, 0u) << path.name;
    }
    // Zero calls would also be the result if the paths had done nothing. The trace is shared by
    // all rows, so this shows that some path reached the host, not that each one did.
    EXPECT_FALSE(host.trace.lines().empty()) << "the paths did reach the host";
}

TEST_F(Heap, AFailedAllocationGivesNoInstanceAndTheHostGoesOn) {
    SKIP_UNLESS_COUNTING();
    host::HeadlessPanelService panels(host);
    for (int version : {1, 2}) {
        // The handler is built before the reset, so that the failure set up below hits the
        // allocation in create and not something done during activation.
        host::MotionHandler versioned(module(), host, version);
        host::heap::reset();
        // Just one allocation fails, so the later creations in this round succeed without any
        // switch being set back.
        host::heap::failNextAllocations(1);
        void* none = versioned.create();
        EXPECT_EQ(none, nullptr) << "version " << version;
        EXPECT_EQ(host::heap::moduleCalls().failed, 1u);

        // What a host may still do with the null it was given.
        void* good = create();
        // Cleared after the good instance is made, so that the check for an empty trace below
        // covers the calls with null alone.
        host.trace.clear();
        // A copy by value, not a reference: the comparison below needs the record as it was before
        // the two copy calls that name it.
        const LagInstance before = fields(good);
        EXPECT_EQ(versioned.copy(none, good), nullptr);
        EXPECT_EQ(versioned.copy(good, none), nullptr);
        EXPECT_EQ(versioned.loadLines(none, {"DROVEL_START", "LAG_RATE 3", "DROVEL_END"}),
                  nullptr);
        EXPECT_TRUE(versioned.saveLines(none).empty());
        EXPECT_TRUE(versioned.evaluate(none, follower, 1.0).wroteNothing());
        // A version 1 table has no describe entry, so there is nothing to call for it.
        if (version == 2) {
            EXPECT_STREQ(versioned.describe(none), "");
        }
        // The panel is the one path here that reports a failure, 2, where the handler's entries
        // return null or nothing; an opened panel gives 0.
        EXPECT_EQ(host::openOptionsPanel(module(), host, none), 2);
        versioned.destroy(none);
        EXPECT_EQ(std::memcmp(&before, good, sizeof(LagInstance)), 0);
        EXPECT_TRUE(host.trace.lines().empty()) << "nothing was asked of the host";

        // Once memory is there again, creation works.
        void* later = versioned.create();
        ASSERT_NE(later, nullptr);
        // 0.25 is the default lag rate, so the record was initialised in full and not merely
        // allocated.
        EXPECT_EQ(fields(later).lagRate, 0.25f);
        versioned.destroy(later);
    }
    EXPECT_TRUE(panels.panels().empty());
}

} // namespace
} // namespace drovel::test
