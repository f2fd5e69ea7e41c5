// The descriptor, the activations and the defaults of a new instance.
#include <cstdint>

#include "host/testhost/entry_call.h"
#include "host/checks/check_kit.h"

namespace drovel::host::validator {

namespace {

// Walks the eight nibbles from the highest down, with shift at 28, 24 and so on to 0, and so keeps
// leading zeros: 0x300 becomes "0x00000300". The header check compares against exactly that form.
std::string hex(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 0xF];
    }
    return text;
}

// ---- descriptor

Outcome descriptorHeader(Context& context) {
    const ModuleDescriptor& d = context.module.descriptor();
    return same("version 2, machine type 0x00000300",
                "version " + std::to_string(d.version) + ", machine type " + hex(d.machine));
}

// The null test comes first because both pointers are called below. Start-up must give a non-null
// value on the second call as well as on the first.
Outcome startupAndShutdown(Context& context) {
    const ModuleDescriptor& d = context.module.descriptor();
    if (d.startup == nullptr || d.shutdown == nullptr) {
        return fail("a start-up and a shutdown function", "a null function");
    }
    // The host calls start-up before anything else and takes null for a
    // failure; shutdown must be callable after it.
    void* first = callEntry(d.startup);
    // The second start-up comes before the shutdown, so the module is started twice without being
    // shut down in between. The two results are tested only after shutdown has run, so a null from
    // start-up does not leave the shutdown call out.
    void* second = callEntry(d.startup);
    callEntry(d.shutdown);
    if (first == nullptr || second == nullptr) {
        return fail("start-up gives a non-null value each time", "null");
    }
    // The pointer is cut to its low 32 bits for display, since hex takes no more. The value is
    // there to be read and takes no part in the verdict.
    return pass("start-up gives a non-null value each time, shutdown returns",
                "start-up gave " + hex(static_cast<std::uint32_t>(
                                       reinterpret_cast<std::uintptr_t>(first))));
}

// The server table a host reads: at most this many records before the end.
constexpr int kMostServers = 16;

// Turns the table into one text and compares it whole, so the number of records, their order and
// both names of each must match.
Outcome serverTable(Context& context) {
    const ServerRecord* record = context.module.descriptor().servers;
    if (record == nullptr) {
        return fail("a server table", "none");
    }
    std::string got;
    int count = 0;
    for (; count < kMostServers; ++count, ++record) {
        // Only a record with all three fields null ends the table. One that lacks just its
        // activation is still listed, with " without activation" after it, and so makes the
        // comparison fail visibly.
        if (record->className == nullptr && record->serverName == nullptr &&
            record->activate == nullptr) {
            break;
        }
        got += (count == 0 ? "" : ", ") + quoted(record->className) + " " +
               quoted(record->serverName) + (record->activate == nullptr ? " without activation" : "");
    }
    // The count reaches the limit only when the loop ended without meeting the end record. A table
    // of 16 records with its end in the seventeenth place is reported too, because that place is
    // never read.
    if (count == kMostServers) {
        got += ", and no all-null record within " + std::to_string(kMostServers);
    }
    return same("\"ItemMotionHandler\" \"Drovel\", \"ItemMotionInterface\" \"Drovel\"", got);
}

// ---- activation

Outcome activationEntries(Context& context, int version, const std::string& expected) {
    Rig rig(context.module, version);
    // Result and entries go into one text, so a wrong value in either shows both.
    const std::string got = "result " + std::to_string(rig.handler.activationResult()) +
                            ", entries " + rig.handler.writtenEntries();
    // Built directly instead of through same(), because the key to the letters belongs in the
    // expected text that is shown but not in the one compared.
    return Outcome{got == expected, expected + " (w written, - left alone)", got};
}

// Version 1 differs from version 2 in the last entry alone: the first six are written and the
// seventh must stay untouched.
Outcome activationVersion1(Context& context) {
    return activationEntries(context, 1, "result 0, entries wwwwww-");
}

Outcome activationVersion2(Context& context) {
    return activationEntries(context, 2, "result 0, entries wwwwwww");
}

// The values lie just below and just above the accepted versions 1 and 2, with a negative and a
// large one added. The first version that goes wrong ends the check.
Outcome unsupportedVersions(Context& context) {
    for (int version : {0, 3, -1, 100}) {
        // A new host for each version keeps the lookup count to this one activation.
        Host host;
        MotionHandler handler(context.module, host, version);
        const std::string got = "result " + std::to_string(handler.activationResult()) +
                                ", entries " + handler.writtenEntries() + ", " +
                                std::to_string(host.trace.count("lookup(")) + " lookups";
        const std::string expected = "result 1, entries -------, 0 lookups";
        if (got != expected) {
            return fail("version " + std::to_string(version) + ": " + expected, got);
        }
    }
    return pass("versions 0, 3, -1, 100: result 1, no entry written, nothing looked up",
                "so for each");
}

// Joins every line the host traced, not just the lookups, so an additional call of another kind
// also makes the texts differ.
Outcome itemInfoLookup(Context& context) {
    Host host;
    MotionHandler handler(context.module, host, 2);
    std::string got;
    for (const std::string& line : host.trace.lines()) {
        got += (got.empty() ? "" : ", ") + line;
    }
    return same("lookup(\"LW Item Info\", 0)", got);
}

Outcome missingItemInfo(Context& context) {
    Host host;
    // Must be set before the handler is made, since its activation result is already there to read
    // right after construction.
    host.missingServices.insert("LW Item Info");
    MotionHandler handler(context.module, host, 2);
    return same("result 2", "result " + std::to_string(handler.activationResult()));
}

// ---- defaults

Outcome defaultDescription(Context& context) {
    Rig rig(context.module);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance", "create gave null");
    }
    const char* text = rig.handler.describe(instance);
    return same("\"Drovel Points - Lag Rate: 0.250000 sec/m\"", quoted(text));
}

// Shows each write with the length it was given. In the block expected below, that length is one
// more than the characters seen: "CTRL" has 4 and is written with 5.
std::string writesOf(const std::vector<WrittenLine>& lines) {
    std::string text;
    for (const WrittenLine& line : lines) {
        text += (text.empty() ? "" : ", ") + quoted(line.text) + " " + std::to_string(line.length);
    }
    return text;
}

Outcome defaultBlock(Context& context) {
    Rig rig(context.module);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance", "create gave null");
    }
    return same("\"DROVEL_START\" 13, \"LAG_RATE 0.250000\" 18, \"ELEMENT 0.000000\" 17, "
                "\"CTRL\" 5, \"none\" 5, \"REFERENCE\" 10, \"none\" 5, \"DROVEL_END\" 11",
                writesOf(rig.save(instance)));
}

Outcome defaultFollowsNothing(Context& context) {
    Rig rig(context.module);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance", "create gave null");
    }
    // Set explicitly because a count of zero taken from a trace that is off would pass without
    // showing anything.
    rig.host.trace.enabled = true;
    std::string got;
    for (double t : {0.0, 1.0, 2.5}) {
        const Motion motion = rig.evaluate(instance, t);
        if (!motion.wroteNothing()) {
            got = "a motion written at " + formatNumber(t);
        }
    }
    const std::size_t calls = rig.host.trace.count("getParam(") +
                              rig.host.trace.count("itemParam(") + rig.host.trace.count("setParam(");
    // A motion that was written takes the place of the call count, so the check fails even if no
    // motion call was made. With several such times, the last one is told.
    if (got.empty()) {
        got = std::to_string(calls) + " motion calls";
    }
    return same("0 motion calls", got);
}

// A default-constructed Settings stands for the expected values, so this check follows any change
// made to those defaults, unlike the block check with its literal text.
Outcome version1Defaults(Context& context) {
    Rig rig(context.module, 1);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance from the version-1 create", "null");
    }
    return same(listed(blockOf(Settings{})), listed(rig.saveTexts(instance)));
}

} // namespace

std::vector<Check> descriptorChecks() {
    return {
        {"descriptor", "header", descriptorHeader},
        {"descriptor", "startup-shutdown", startupAndShutdown},
        {"descriptor", "servers", serverTable},
    };
}

std::vector<Check> activationChecks() {
    return {
        {"activation", "version-1", activationVersion1},
        {"activation", "version-2", activationVersion2},
        {"activation", "unsupported-versions", unsupportedVersions},
        {"activation", "item-info-lookup", itemInfoLookup},
        {"activation", "missing-item-info", missingItemInfo},
    };
}

std::vector<Check> defaultsChecks() {
    return {
        {"defaults", "description", defaultDescription},
        {"defaults", "settings-block", defaultBlock},
        {"defaults", "follows-nothing", defaultFollowsNothing},
        {"defaults", "version-1-create", version1Defaults},
    };
}

} // namespace drovel::host::validator
