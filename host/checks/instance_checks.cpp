// Instances: a new one's defaults, create and copy of either interface
// version, destroying, descriptions, and the results the entries give.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/checks/check_kit.h"
#include "host/checks/instance_view.h"
#include "host/checks/panel_roles.h"
#include "host/testhost/entry_call.h"
#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

// The settings a copy is checked with: a negative lag, mask bits beyond
// the nine channels, both names.
const Settings kDistinct{-3.75, 0xFE05, kLagControl, kLeader};

// ---- defaults

Outcome defaultDescription(Context& context) {
    Rig rig(context.module);
    void* instance = requireInstance(rig.create());
    const char* text = rig.handler.describe(instance);
    return same("\"Drovel Points - Lag Rate: 0.250000 sec/m\"", quoted(text));
}

// A new instance names no object: create asks the host nothing, the first
// evaluation looks its two empty names up (a walk over the objects for
// each, since an object may bear any name) and writes nothing, and later
// evaluations ask nothing at all.
Outcome defaultFollowsNothing(Context& context) {
    Rig rig(context.module);
    void* instance = nullptr;
    Findings f;
    f.same("create", "no host call", callList(callsDuring(rig, [&] { instance = rig.create(); })));
    requireInstance(instance);
    for (double t : {1.0, 2.0, 2.5}) {
        Motion motion;
        const auto calls = callsDuring(rig, [&] { motion = rig.evaluate(instance, t); });
        const bool first = t == 1.0;
        f.same("evaluation at " + formatNumber(t),
               (first ? walkCounts(rig, 2) : std::string("no host call")) + ", nothing written",
               (first ? callCounts(calls) : callList(calls)) + ", " + motionText(motion));
    }
    return f.outcome("create asks nothing; the first evaluation looks up two empty names (" +
                     walkCounts(rig, 2) + "), the later ones ask nothing; nothing written");
}

Outcome version1Defaults(Context& context) {
    std::string version2;
    {
        Rig rig(context.module);
        void* instance = rig.create();
        if (instance == nullptr) {
            return fail("an instance from the version-2 create", "null");
        }
        version2 = viewOf(rig, instance, false);
    }
    Rig rig(context.module, 1);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance from the version-1 create", "null");
    }
    Findings f;
    f.same("its save", listed(blockOf(Settings{})), listed(rig.saveTexts(instance)));
    f.same("as a host sees it, beside a new instance of version 2", version2,
           viewOf(rig, instance, false));
    return f.outcome("the version-1 create gives an instance as the version-2 create does, with "
                     "the defaults");
}

// Bytes that a host passes where the entries take values they do not read.
struct HostValue {
    unsigned char bytes[256];
    HostValue() { std::memset(bytes, 0xA5, sizeof bytes); }
    bool untouched() const {
        for (unsigned char byte : bytes) {
            if (byte != 0xA5) return false;
        }
        return true;
    }
    bool holds(const void* pointer) const {
        const auto* p = static_cast<const unsigned char*>(pointer);
        return p >= bytes && p < bytes + sizeof bytes;
    }
};

std::string madeFrom(void* made, const HostValue& a, const HostValue* b) {
    if (made == nullptr) return "null";
    if (a.holds(made) || (b != nullptr && b->holds(made))) return "the host's own value";
    return "a new instance";
}

// The host's values in create's and copy's further arguments are not the
// module's: nothing is written there, and the entries do what they do with
// nulls.
Outcome unreadArguments(Context& context) {
    const std::string summary = "create's and copy's further arguments left untouched and of no "
                                "effect, either version";
    Findings f;
    {
        Rig rig(context.module, 1);
        HostValue a;
        void* made =
            callEntry("create", rig.handler.version1Table().create, static_cast<void*>(&a));
        f.same("version-1 create(a)", "a new instance, a untouched",
               madeFrom(made, a, nullptr) + (a.untouched() ? ", a untouched" : ", a written"));
        if (made != nullptr && !a.holds(made)) {
            rig.instances.push_back(made);
            void* plain = rig.create();
            f.same("the instance of version-1 create(a), beside one of create(null)",
                   viewOf(rig, plain), viewOf(rig, made));
        }
    }
    Rig rig(context.module);
    HostValue a, b, c;
    void* made = callEntry("create", rig.handler.table().create, static_cast<void*>(&a),
                           static_cast<void*>(&b));
    f.same("create(a, b)", "a new instance, a and b untouched",
           madeFrom(made, a, &b) +
               (a.untouched() && b.untouched() ? ", a and b untouched" : ", written"));
    if (made == nullptr || a.holds(made) || b.holds(made)) {
        return f.outcome(summary);
    }
    rig.instances.push_back(made);
    void* plain = rig.create();
    void* source = rig.create();
    requireInstances({plain, source});
    f.same("the instance of create(a, b), beside one of create(null, null)", viewOf(rig, plain),
           viewOf(rig, made));
    rig.load(source, blockOf(kDistinct));
    const char* result =
        callEntry("copy", rig.handler.table().copy, source, made, static_cast<void*>(&c));
    f.same("copy(source, destination, c)", "null, c untouched",
           quoted(result) + (c.untouched() ? ", c untouched" : ", c written"));
    f.same("the destination of copy(source, destination, c), beside its source",
           viewOf(rig, source), viewOf(rig, made));
    return f.outcome(summary);
}

// ---- copies

// What a copy of source onto destination gives, as a host sees it: null,
// no host call, the source as it was, the destination alike to it.
void expectCopy(Findings& f, Rig& rig, const std::string& about, void* source, void* destination) {
    const std::vector<std::string> before = rig.saveTexts(source);
    const char* result = nullptr;
    const auto calls = callsDuring(rig, [&] { result = rig.handler.copy(source, destination); });
    f.same(about + ": copy's result (an error text for the host to show, or null)", "null",
           quoted(result));
    f.same(about + ": the host calls of the copy", "no host call", callList(calls));
    f.same(about + ": the source's save after the copy", listed(before),
           listed(rig.saveTexts(source)));
    f.same(about + ": the destination, beside its source", viewOf(rig, source),
           viewOf(rig, destination));
}

Outcome copyTakesEverything(Context& context) {
    constexpr int kRounds = 20;
    Rig rig(context.module);
    Findings f;
    for (int round = 0; round < kRounds; ++round) {
        void* source = rig.create();
        void* destination = rig.create();
        requireInstances({source, destination});
        rig.load(source, blockOf(randomSettings(context.random)));
        rig.load(destination, blockOf(randomSettings(context.random)));
        // Sources and destinations with their names looked up or not.
        if (round % 2 == 0) rig.evaluate(source, 1.0);
        if (round % 4 < 2) rig.evaluate(destination, 1.0);
        expectCopy(f, rig,
                   "round " + std::to_string(round + 1) +
                       (round % 2 == 0 ? ", a looked-up source" : ", a source not looked up"),
                   source, destination);
        rig.destroy(source);
        rig.destroy(destination);
    }
    return f.outcome(std::to_string(kRounds) +
                     " copies of random settings: null, no host call, the source unchanged, the "
                     "destination alike to it in its save, description and evaluation");
}

// The objects that itemParam calls read, by their current names.
std::string objectsRead(const Rig& rig, const std::vector<std::string>& calls) {
    std::vector<ItemId> ids;
    for (const std::string& call : calls) {
        if (call.starts_with("itemParam(")) {
            const auto id = static_cast<ItemId>(std::stoul(call.substr(10)));
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    std::string text;
    for (ItemId id : ids) {
        const Item* item = rig.host.scene.find(id);
        text += (text.empty() ? "" : ", ") + (item ? quoted(item->name) : "no object") + " (" +
                std::to_string(id) + ")";
    }
    return text.empty() ? "no object" : text;
}

// A copy takes the source's resolution state with its names: a copy of an
// instance whose names were looked up follows the same objects with no
// lookup (even one renamed since, whose new name its save then writes); a
// copy of one not looked up yet looks its names up.
Outcome copyResolutionState(Context& context) {
    Rig rig(context.module);
    Findings f;
    void* source = rig.create();
    void* destination = rig.create();
    requireInstances({source, destination});
    rig.load(source, blockOf({1.5, 0xFE05, kLagControl, kLeader}));
    rig.evaluate(source, 1.0);
    rig.load(destination, blockOf({0.75, 3, "none", kLeader2}));
    rig.evaluate(destination, 1.0);
    rig.host.scene.rename(rig.leader, "Leader, renamed");
    rig.handler.copy(source, destination);
    std::vector<std::string> calls = callsDuring(rig, [&] { rig.evaluate(destination, 2.0); });
    f.same("a copy of a looked-up source that names LagCtl and Leader (renamed since)",
           "0 firstItem, reads \"LagCtl\" (" + std::to_string(rig.control) +
               "), \"Leader, renamed\" (" + std::to_string(rig.leader) + ")",
           std::to_string(countOf(calls, "firstItem(")) + " firstItem, reads " +
               objectsRead(rig, calls));
    f.same("its save", listed(blockOf({1.5f, 0xFE05, kLagControl, "Leader, renamed"})),
           listed(rig.saveTexts(destination)));

    void* unresolved = rig.create();
    void* copy = rig.create();
    requireInstances({unresolved, copy});
    rig.load(unresolved, blockOf({0.5, 0, "none", kLeader2}));
    rig.load(copy, blockOf({0.75, 0, "none", kLongName}));
    rig.evaluate(copy, 1.0);
    rig.handler.copy(unresolved, copy);
    calls = callsDuring(rig, [&] { rig.evaluate(copy, 2.0); });
    f.same("a copy of a source not looked up yet that names Leader 2",
           "2 firstItem, reads \"Leader 2\" (" + std::to_string(rig.leader2) + ")",
           std::to_string(countOf(calls, "firstItem(")) + " firstItem, reads " +
               objectsRead(rig, calls));
    return f.outcome("a copy of a looked-up instance follows its objects with no lookup; a copy "
                     "of one not looked up looks its names up");
}

// The version-1 copy takes source and destination in that order, as the
// version-2 one does.
Outcome version1Copy(Context& context) {
    Rig rig(context.module, 1);
    void* source = rig.create();
    void* destination = rig.create();
    if (source == nullptr || destination == nullptr) {
        return fail("instances from the version-1 create", "null");
    }
    rig.load(source, blockOf({1.5, 0xFE05, kLagControl, kLeader2}));
    rig.evaluate(source, 1.0);
    rig.load(destination, blockOf({0.75, 3, "none", kLeader}));
    Findings f;
    expectCopy(f, rig, "version-1 copy(source, destination)", source, destination);
    return f.outcome("the version-1 copy(source, destination) copies source onto destination: "
                     "null, the source unchanged, the destination alike to it");
}

// The host takes a text from copy, load or save for an error to show; the
// module has none to report.
Outcome entryResults(Context& context) {
    Findings f;
    for (int version : {1, 2}) {
        const std::string v = "version " + std::to_string(version) + " ";
        Rig rig(context.module, version);
        void* source = rig.create();
        void* destination = rig.create();
        requireInstances({source, destination});
        const std::vector<std::pair<const char*, std::vector<std::string>>> loads = {
            {"a block", blockOf(kDistinct)},
            {"a line that is no block", {"junk"}},
            {"no line", {}},
            {"a block without its end", {"DROVEL_START", "LAG_RATE 2"}},
        };
        for (const auto& [about, lines] : loads) {
            LineSource stream(rig.host.trace, lines);
            f.same(v + "load of " + about, "null",
                   quoted(rig.handler.load(destination, stream.stream())));
        }
        rig.load(source, blockOf(kDistinct));
        for (const char* state : {"not looked up", "looked up"}) {
            LineSink sink(rig.host.trace);
            f.same(v + "save, " + state, "null", quoted(rig.handler.save(source, sink.stream())));
            rig.evaluate(source, 1.0);
        }
        f.same(v + "copy", "null", quoted(rig.handler.copy(source, destination)));
    }
    return f.outcome("copy, load and save give null (no error text), either version");
}

// ---- descriptions

// A block that loads a lag, for the description of any 32-bit float.
std::vector<std::string> lagBlock(float lag) {
    return {"DROVEL_START", lagLine(lag), "DROVEL_END"};
}

// printf("%f") of each value, with the C locale's full stop: the C
// library's own formatting, not the call the module makes, is the oracle.
// The process's numeric locale (a comma under a host's condition) is back in
// place before the module is called.
std::vector<std::string> printfFixed(const std::vector<float>& values) {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string before = current != nullptr ? current : "C";
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> texts;
    for (float value : values) {
        char text[128];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
        texts.emplace_back(text);
    }
    std::setlocale(LC_NUMERIC, before.c_str());
    return texts;
}

// As printf("%f") writes the lag, whatever the locale; the longest line,
// of the most negative lag, fills the module's 80 bytes but its NUL.
Outcome descriptionFormat(Context& context) {
    constexpr int kRandomLags = 20000;
    struct Case {
        float lag;
        const char* number;
    };
    const Case cases[] = {
        {-0.5f, "-0.500000"},
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {0.1f, "0.100000"},
        {1.5f, "1.500000"},
        {0.0000004f, "0.000000"},
        {0.0000006f, "0.000001"},
        {0.1234567f, "0.123457"},
        {123456.789f, "123456.789062"},
        {16777216.0f, "16777216.000000"},
        {1e30f, "1000000015047466219876688855040.000000"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {-FLT_MAX, "-340282346638528859811704183484516925440.000000"},
    };
    Rig rig(context.module);
    void* instance = requireInstance(rig.create());
    Findings f;
    for (const Case& c : cases) {
        rig.load(instance, lagBlock(c.lag));
        f.same("after " + quoted(lagLine(c.lag)), quoted(describing(c.number)),
               quoted(rig.handler.describe(instance)));
    }
    rig.load(instance, lagBlock(-FLT_MAX));
    const char* longest = rig.handler.describe(instance);
    f.same("the length of the longest line", "79",
           std::to_string(longest ? std::strlen(longest) : 0));

    // A load reads no words for "not a number"; the panel's lag field can
    // hold one.
    HeadlessPanelService panels(rig.host);
    for (double nan :
         {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
        const std::string number = std::signbit(nan) ? "-nan" : "nan";
        panels.script = editing(panels, {typeLag(nan)});
        const int result = openOptionsPanel(context.module, rig.host, instance);
        f.same("after " + number + " typed into the panel's LAGRATE",
               "panel result 0, " + quoted(describing(number)),
               "panel result " + std::to_string(result) + ", " +
                   quoted(rig.handler.describe(instance)));
    }

    // Lags over the whole range, half of them with few digits to round.
    std::vector<float> lags;
    for (int i = 0; i < kRandomLags; ++i) {
        const std::uint32_t bits = context.random();
        float lag = std::bit_cast<float>(bits);
        if (i % 2 == 0 || std::isnan(lag)) {
            lag = std::ldexp(static_cast<float>(bits % 1000000), -static_cast<int>(bits % 24));
            if (bits & 0x80000000u) lag = -lag;
        }
        lags.push_back(lag);
    }
    const std::vector<std::string> printed = printfFixed(lags);
    for (std::size_t i = 0; i < lags.size(); ++i) {
        rig.load(instance, lagBlock(lags[i]));
        f.same("after " + quoted(lagLine(lags[i])), quoted(describing(printed[i])),
               quoted(rig.handler.describe(instance)));
    }
    return f.outcome("the lag as printf(\"%f\") writes it, for " +
                     std::to_string(std::size(cases)) + " lags, not a number either sign and " +
                     std::to_string(kRandomLags) +
                     " random ones held against the C library's printf; the longest line 79 "
                     "characters");
}

// Every description request, for any instance, gets the same buffer,
// which holds the text of the last one.
Outcome descriptionBuffer(Context& context) {
    Rig rig(context.module);
    void* first = rig.create();
    void* second = rig.create();
    requireInstances({first, second});
    rig.load(first, blockOf({0.75, 0, "none", "none"}));
    rig.load(second, blockOf({2.0, 0, "none", "none"}));
    Findings f;
    const char* one = rig.handler.describe(first);
    const std::string text = one == nullptr ? "null" : quoted(one);
    const char* two = rig.handler.describe(second);
    f.same("the first request's text", quoted(describing(0.75f)), text);
    f.same("the pointer the second request gives", "the first's",
           two == one ? "the first's" : "another");
    f.same("the text at the first pointer after the second request", quoted(describing(2.0f)),
           one == nullptr ? "null" : quoted(one));
    const char* three = rig.handler.describe(first);
    f.same("a third request, for the first instance again",
           "the first's pointer, " + quoted(describing(0.75f)),
           std::string(three == one ? "the first's pointer, " : "another pointer, ") +
               quoted(three));
    return f.outcome("one buffer for every description: the same pointer each time, with the "
                     "text of the last request");
}

} // namespace

std::vector<CheckRow> instanceChecks() {
    return {
        {"description",
         "A new instance describes itself as \"Drovel Points - Lag Rate: 0.250000 sec/m\".",
         defaultDescription},
        {"follows-nothing",
         "A new instance asks nothing at create, looks its two empty names up once, and writes no "
         "motion.",
         defaultFollowsNothing},
        {"version-1-create",
         "The version-1 create gives an instance with the same defaults as the version-2 create.",
         version1Defaults},
        {"unread-arguments", "The further arguments of create and copy are never read or written.",
         unreadArguments},
        {"copy",
         "A copy returns null, asks the host nothing, leaves the source as it was and makes the "
         "destination alike to it.",
         copyTakesEverything},
        {"copy-resolution-state",
         "A copy keeps whether the source has its names looked up: a looked-up copy follows its "
         "objects without a lookup.",
         copyResolutionState},
        {"version-1-copy", "The version-1 copy copies its first argument onto its second.",
         version1Copy},
        {"entry-results", "Copy, load and save give null, no error text, through either version.",
         entryResults},
        {"description-format",
         "The description writes the lag as printf(\"%f\") does, for special and random lags, "
         "within its buffer.",
         descriptionFormat},
        {"description-buffer",
         "Every description is in one buffer: the same pointer each time, holding the text of the "
         "last request.",
         descriptionBuffer},
    };
}

} // namespace drovel::checks
