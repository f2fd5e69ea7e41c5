// Instances: a new one's defaults, copies, destroying, descriptions.
#include <cstdint>
#include "host/checks/check_kit.h"

namespace drovel::checks {

namespace {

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
    if (got.empty()) {
        got = std::to_string(calls) + " motion calls";
    }
    return same("0 motion calls", got);
}

Outcome version1Defaults(Context& context) {
    Rig rig(context.module, 1);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance from the version-1 create", "null");
    }
    return same(listed(blockOf(Settings{})), listed(rig.saveTexts(instance)));
}


Outcome destroyNull(Context& context) {
    Rig rig(context.module);
    rig.handler.destroy(nullptr);
    return pass("destroying no instance returns", "it returned");
}

Outcome copyTakesEverything(Context& context) {
    Rig rig(context.module);
    for (int round = 0; round < 20; ++round) {
        void* source = rig.create();
        void* destination = rig.create();
        if (source == nullptr || destination == nullptr) {
            return fail("instances", "create gave null");
        }
        const Given given = randomGiven(context.random);
        rig.load(source, blockGiving(given));
        // Half of the copies are taken from a resolved source.
        if (round % 2 == 0) {
            rig.evaluate(source, 1.0);
        }
        if (rig.handler.copy(source, destination) != nullptr) {
            return fail("copy gives null (no error)", "an error text");
        }
        rig.evaluate(destination, 1.0);
        rig.evaluate(source, 1.0);
        const auto fromSource = listed(rig.saveTexts(source));
        const auto fromCopy = listed(rig.saveTexts(destination));
        if (fromSource != fromCopy) {
            return fail("the copy saves as its source: " + fromSource, fromCopy);
        }
    }
    return pass("20 copies, each saved as its source", "so");
}

} // namespace

std::vector<Check> instanceChecks() {
    return {
        {"instance", "description", defaultDescription},
        {"instance", "settings-block", defaultBlock},
        {"instance", "follows-nothing", defaultFollowsNothing},
        {"instance", "version-1-create", version1Defaults},
        {"instance", "destroy-null", destroyNull},
        {"instance", "copy", copyTakesEverything},
    };
}

} // namespace drovel::checks
