// The motion handler's activation for each interface version.
#include <cstdint>
#include "host/checks/check_kit.h"

namespace drovel::checks {

namespace {

// ---- activation

Outcome activationEntries(Context& context, int version, const std::string& expected) {
    Rig rig(context.module, version);
    const std::string got = "result " + std::to_string(rig.handler.activationResult()) +
                            ", entries " + rig.handler.writtenEntries();
    return Outcome{got == expected, expected + " (w written, - left alone)", got};
}

Outcome activationVersion1(Context& context) {
    return activationEntries(context, 1, "result 0, entries wwwwww-");
}

Outcome activationVersion2(Context& context) {
    return activationEntries(context, 2, "result 0, entries wwwwwww");
}

Outcome unsupportedVersions(Context& context) {
    for (int version : {0, 3, -1, 100}) {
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
    host.missingServices.insert("LW Item Info");
    MotionHandler handler(context.module, host, 2);
    return same("result 2", "result " + std::to_string(handler.activationResult()));
}

} // namespace

std::vector<Check> activationChecks() {
    return {
        {"activation", "version-1", activationVersion1},
        {"activation", "version-2", activationVersion2},
        {"activation", "unsupported-versions", unsupportedVersions},
        {"activation", "item-info-lookup", itemInfoLookup},
        {"activation", "missing-item-info", missingItemInfo},
    };
}

} // namespace drovel::checks
