// The module's heap calls, where the platform lets the host count them
// (host/testhost/heap_watch.h): the one allocation of an instance in
// create, its release in destroy, nothing on any other path; and what
// happens when that one allocation fails.
#include <cfloat>
#include <functional>

#include "host/checks/check_kit.h"
#include "host/checks/instance_view.h"
#include "host/checks/panel_roles.h"
#include "host/testhost/entry_call.h"
#include "host/testhost/heap_watch.h"
#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

// The reason that a skipped check reports, chosen when the program is built. The branches are
// tried in order, so an AddressSanitizer build on Windows gives the Windows reason, and the last
// text covers whatever the first two do not.
std::string whyNotCounting() {
#if defined(_WIN32)
    return "the Windows module allocates from the C runtime DLL, out of the host's reach";
#elif defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer replaces the allocator that the host would count";
#else
    return "this program was built without the counting allocator";
#endif
}

// Puts the counts into the exact wording that the checks compare as text, so a change here has to
// be made in their expected strings too. Only a count of 1 takes the singular: one allocation and
// no free read "1 allocation, 0 frees".
std::string heapText(const heap::Calls& calls) {
    auto counted = [](std::size_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    std::string text = counted(calls.allocations, "allocation", "allocations");
    // The failed part appears just when there is one, so that the other expectations need not name
    // it. One refused allocation reads "1 allocation (1 made to fail), 0 frees".
    if (calls.failed != 0) {
        text += " (" + std::to_string(calls.failed) + " made to fail)";
    }
    return text + ", " + counted(calls.frees, "free", "frees");
}

// The module's heap calls while `action` runs.
heap::Calls during(const std::function<void()>& action) {
    // Drops what the module did before the action; otherwise the create calls of the setup would
    // be counted as the action's.
    heap::reset();
    action();
    // Copied out before the second reset takes the counts away.
    const heap::Calls calls = heap::moduleCalls();
    heap::reset();
    return calls;
}

// ---- heap

Outcome createAllocatesOnce(Context& context) {
    const std::string expected = "create makes one allocation and destroy frees it, either "
                                 "version; destroy(null) makes no heap call";
    // Without the counting allocator the numbers would say nothing about the module, so the check
    // is skipped with a reason and does not pass.
    if (!heap::counting()) {
        return skip(expected, whyNotCounting());
    }
    Findings f;
    for (int version : {1, 2}) {
        const std::string v = "version " + std::to_string(version) + " ";
        Rig rig(context.module, version);
        // Created through the handler and not with rig.create(), so that just the entry runs
        // inside the count. The check destroys the instance itself under the second count, which
        // is why it is not added to rig.instances.
        void* instance = nullptr;
        f.same(v + "create", "1 allocation, 0 frees",
               heapText(during([&] { instance = rig.handler.create(); })));
        requireInstance(instance);
        f.same(v + "destroy", "0 allocations, 1 free",
               heapText(during([&] { rig.handler.destroy(instance); })));
        f.same(v + "destroy(null)", "0 allocations, 0 frees",
               heapText(during([&] { rig.handler.destroy(nullptr); })));
    }
    return f.outcome(expected);
}

// One path of the module's, counted: it is prepared outside the count,
// and what it did is held against what it should do outside the count as
// well, so that a path that did nothing cannot pass for one that makes no
// heap call.
struct Path {
    std::string name;
    // The one part that is counted. It leaves its results in variables of the check, where `did`
    // finds them.
    std::function<void()> run;
    // Called once the count has ended, so it may go through the module again, for example to save
    // an instance.
    std::function<std::string()> did;
    // A finished text, worked out when the path is built and so before it runs.
    std::string expected;
    // Stands last so that a path without preparation can end its braces at `expected`.
    std::function<void()> prepare = {};
};

void expectNoHeapCall(Findings& f, const Path& path) {
    // Calling an empty std::function throws std::bad_function_call, and a path may leave this one
    // empty.
    if (path.prepare) {
        path.prepare();
    }
    const heap::Calls calls = during(path.run);
    f.same(path.name + ": heap calls", "0 allocations, 0 frees", heapText(calls));
    f.same(path.name + ": what it did", path.expected, path.did());
}

// Line `index` of a save, or "no line".
std::string lineOf(const std::vector<std::string>& lines, std::size_t index) {
    return index < lines.size() ? lines[index] : "no line " + std::to_string(index + 1);
}

// Works in two settings: a large scene of its own for the long search, then one rig whose paths
// run in the order listed and build on what earlier ones left behind.
Outcome noAllocationOutsideCreate(Context& context) {
    const std::string expected =
        "no heap call but create's and destroy's: start-up, shutdown, activations, copy, "
        "load, save, evaluation, description and the options panel make none";
    if (!heap::counting()) {
        return skip(expected, whyNotCounting());
    }
    Findings f;
    {
        // A first evaluation that walks a thousand objects to find its
        // reference, the last of them.
        Rig rig(context.module);
        // Adds 999 objects; the named one that follows makes it a thousand.
        for (int i = 1; i < 1000; ++i) {
            rig.host.scene.addObject("Object " + std::to_string(i));
        }
        rig.host.scene.addObject("The thousandth");
        void* instance = requireInstance(rig.create());
        rig.load(instance, blockOf({0.25, 0, "none", "The thousandth"}));
        Motion motion;
        expectNoHeapCall(f, {"first evaluation among 1005 objects",
                             [&] { motion = rig.evaluate(instance, 1.0); },
                             [&] { return motionWritten(motion); }, "a motion written"});
    }

    Rig rig(context.module);
    HeadlessPanelService panels(rig.host);
    // `instance` carries the given settings through the list, `other` takes the junk, the long
    // lines and the copy, and `unnamed` is never loaded, so it stands for a new instance and for
    // one without a reference.
    void* instance = rig.create();
    void* other = rig.create();
    void* unnamed = rig.create();
    requireInstances({instance, other, unnamed});
    const Settings given{1.5, 5, kLagControl, kLeader};
    // The save expected of these settings, shared by the load, both saves and the copy.
    const std::string givenBlock = listed(blockOf(expectedAfter(given)));
    const ModuleDescriptor& d = context.module.descriptor();
    // The paths reach these through reference captures, so they are declared before the list and
    // must outlive its run.
    void* started = nullptr;
    int result = -1;
    Motion motion;
    std::vector<std::string> saved;
    const char* description = nullptr;
    // The returned function keeps its own copy of `version`, because the parameter is gone by the
    // time a path runs; the rest it reaches by reference in the check's frame.
    auto activation = [&](int version) {
        return [&, version] {
            result = MotionHandler(context.module, rig.host, version).activationResult();
        };
    };
    auto resultText = [&] { return "result " + std::to_string(result); };
    auto savedText = [&] { return listed(saved); };
    auto motionText = [&] { return motionWritten(motion); };

    // The order matters. The version 2 activation follows the one without item information, since
    // evaluations need the service back; the first save comes before the evaluation that looks the
    // names up, and the second after it; the cancelled panel expects the lag that the panel closed
    // with OK has set.
    const std::vector<Path> paths = {
        {"start-up and shutdown",
         [&] {
             started = callEntry("start-up", d.startup);
             callEntry("shutdown", d.shutdown);
         },
         [&] {
             return std::string(started != nullptr ? "start-up gave a value"
                                                   : "start-up gave null");
         },
         "start-up gave a value"},
        {"handler activation, version 1", activation(1), resultText, "result 0"},
        {"handler activation, version 3", activation(3), resultText, "result 1"},
        {"handler activation without item information",
         [&] {
             // The service is missing for this one activation and is restored before the run ends,
             // so the next path meets a complete host.
             rig.host.missingServices.insert(DROVEL_SERVICE_ITEM_INFO);
             result = MotionHandler(context.module, rig.host, 2).activationResult();
             rig.host.missingServices.clear();
         },
         resultText, "result 2"},
        // The handler of the rest.
        {"handler activation, version 2", activation(2), resultText, "result 0"},
        {"load of a block", [&] { rig.load(instance, blockOf(given)); },
         [&] { return listed(rig.saveTexts(instance)); }, givenBlock},
        {"load of junk",
         [&] {
             // The start line comes second here, and the save must still read like that of the
             // unloaded `unnamed`: a block that does not open with its start line changes nothing
             // that a save shows.
             rig.load(other, {"junk", "DROVEL_START"});
         },
         [&] { return listed(rig.saveTexts(other)); }, listed(rig.saveTexts(unnamed))},
        {"load of long lines",
         [&] {
             // Lines of 1000 bytes are far longer than a stored name can be. Just the number of
             // lines saved is compared here, the usual eight.
             rig.load(other, {"DROVEL_START", std::string(1000, 'L'), "CTRL",
                              std::string(1000, 'N'), "DROVEL_END"});
         },
         [&] { return std::to_string(rig.saveTexts(other).size()) + " lines saved"; },
         "8 lines saved"},
        {"save of names not looked up", [&] { saved = rig.saveTexts(instance); }, savedText,
         givenBlock},
        {"evaluation that looks the names up", [&] { motion = rig.evaluate(instance, 1.0); },
         motionText, "a motion written"},
        {"evaluation with a lag-control object", [&] { motion = rig.evaluate(instance, 2.0); },
         motionText, "a motion written"},
        {"evaluation with no reference", [&] { motion = rig.evaluate(unnamed, 2.0); }, motionText,
         "nothing written"},
        {"save of names looked up", [&] { saved = rig.saveTexts(instance); }, savedText,
         givenBlock},
        {"copy", [&] { rig.handler.copy(instance, other); },
         [&] { return listed(rig.saveTexts(other)); }, givenBlock},
        {"description", [&] { description = rig.handler.describe(instance); },
         [&] { return quoted(description); }, quoted(describing(1.5f))},
        {"description of the longest lag", [&] { description = rig.handler.describe(other); },
         [&] { return quoted(description); }, quoted(describing(-FLT_MAX)),
         [&] {
             // Loaded outside the count. Written without an exponent, -FLT_MAX takes a sign and 39
             // digits before the point, the most room a float lag can need.
             rig.load(other, {"DROVEL_START", lagLine(-FLT_MAX), "DROVEL_END"});
         }},
        {"options panel closed with OK",
         [&] {
             panels.script = editing(panels, {pickLagControl(rig.leader2), typeLag(2)});
             result = openOptionsPanel(context.module, rig.host, instance);
         },
         [&] {
             const auto lines = rig.saveTexts(instance);
             return resultText() + ", " + lineOf(lines, 1) + ", " + lineOf(lines, 4);
         },
         "result 0, LAG_RATE 2.000000, Leader 2"},
        {"options panel cancelled",
         [&] {
             // The typed 9 must not arrive: the save still shows the 2.000000 of the panel before.
             panels.script = editing(panels, {typeLag(9)}).cancel();
             result = openOptionsPanel(context.module, rig.host, instance);
         },
         [&] { return resultText() + ", " + lineOf(rig.saveTexts(instance), 1); },
         "result 0, LAG_RATE 2.000000"},
        {"options panel whose fifth control fails",
         [&] {
             // Set for this one opening and put back to 0 at once, so that the panel of the next
             // path is not refused its fifth control as well.
             panels.failAddControl = 5;
             result = openOptionsPanel(context.module, rig.host, instance);
             panels.failAddControl = 0;
         },
         resultText, "result 2"},
        {"options panel that cannot be made",
         [&] {
             panels.failCreatePanel = true;
             result = openOptionsPanel(context.module, rig.host, instance);
             panels.failCreatePanel = false;
         },
         resultText, "result 2"},
    };
    for (const Path& path : paths) {
        expectNoHeapCall(f, path);
    }
    return f.outcome(expected);
}

// When the one allocation of create fails, the host gets null for the
// instance and goes on (what the entries do with that null is
// hostile/null-instance), and a later create works again.
Outcome failedAllocation(Context& context) {
    const std::string expected = "a create whose allocation fails gives null and asks the host "
                                 "nothing; a later create works, either version";
    if (!heap::counting()) {
        return skip(expected, whyNotCounting());
    }
    Findings f;
    for (int version : {1, 2}) {
        const std::string v = "version " + std::to_string(version) + " ";
        Rig rig(context.module, version);
        void* none = nullptr;
        heap::Calls calls;
        // Two records of one create: the outer one lists the host calls, the inner one counts the
        // heap calls. The failure is ordered inside the inner action, after its reset, and right
        // before the create that is to meet it.
        const auto asked = callsDuring(rig, [&] {
            calls = during([&] {
                heap::failNextAllocations(1);
                none = rig.handler.create();
            });
        });
        f.same(v + "create with its allocation made to fail",
               "null, 1 allocation (1 made to fail), 0 frees, no host call",
               std::string(none == nullptr ? "null" : "an instance") + ", " + heapText(calls) +
                   ", " + callList(asked));
        // Should create give an instance after all, the rig gets it, as it is not one that
        // rig.create() made.
        if (none != nullptr) {
            rig.instances.push_back(none);
        }
        // The create after the failure, beside one more.
        void* later = rig.create();
        void* another = rig.create();
        // The expected text keeps its opening words even when `another` is null, while a null
        // `later` gives the bare "null". Two failed creates therefore cannot match each other and
        // pass.
        const std::string asNew =
            "an instance that saves as another new one: " +
            (another == nullptr ? std::string("null") : listed(rig.saveTexts(another)));
        f.same(v + "a create once memory is there again", asNew,
               later == nullptr
                   ? "null"
                   : "an instance that saves as another new one: " + listed(rig.saveTexts(later)));
    }
    return f.outcome(expected);
}

} // namespace

// Each row holds the check's name, a sentence on what it shows and its function. groups.h declares
// this function by joining the group's name to "Checks", so the two must be renamed together.
std::vector<CheckRow> heapChecks() {
    return {
        {"create-allocates-once",
         "Create makes one allocation and destroy frees it; destroy(null) makes no heap call.",
         createAllocatesOnce},
        {"no-allocation-outside-create",
         "No entry but create and destroy calls the heap: not start-up, shutdown, the activations, "
         "copy, load, save, evaluation, description or the panel.",
         noAllocationOutsideCreate},
        {"failed-allocation",
         "A create whose allocation fails gives null and asks nothing; the next create works.",
         failedAllocation},
    };
}

} // namespace drovel::checks
