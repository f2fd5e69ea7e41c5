// The settings block: what a save writes, what a load takes.
#include "host/simulator/scene_file.h"
#include "host/checks/check_kit.h"

namespace drovel::checks {

namespace {

// ---- persistence

Outcome roundTripCases(Context& context) {
    struct Case {
        Given given;
        const char* about;
    };
    const std::vector<Case> cases = {
        {{1.5, 5, kLagControl, kLeader2}, "names with blanks"},
        {{0.25, 0, "none", "none"}, "the defaults"},
        {{-0.5, 65535, "none", kLeader}, "a negative lag, every mask bit"},
        {{0.1234567, 450, "none", kLongName}, "a lag of more than six decimals"},
        {{2.0, 3, "none", std::string(kLongName) + " and then some"}, "a name cut to 255 bytes"},
        {{0.5, 7, "Nobody", "Missing"}, "names of objects missing from the scene"},
    };
    for (const Case& c : cases) {
        Rig rig(context.module);
        void* instance = rig.create();
        if (instance == nullptr) {
            return fail("an instance", "create gave null");
        }
        rig.load(instance, blockGiving(c.given));
        rig.evaluate(instance, 1.0);
        Settings expected = expectedAfter(c.given);
        // The block holds six decimals; so does the lag that comes back.
        expected.lag = static_cast<float>(readSceneNumber(fixed6(c.given.lag)).value_or(0.0));
        const auto want = listed(blockOf(expected));
        const auto got = listed(rig.saveTexts(instance));
        if (want != got) {
            return fail(std::string(c.about) + ": " + want, got);
        }
    }
    return pass(std::to_string(cases.size()) +
                    " blocks loaded, evaluated and saved as the settings they gave",
                "so for each");
}

Outcome writeLengths(Context& context) {
    Rig rig(context.module);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance", "create gave null");
    }
    for (int round = 0; round < 50; ++round) {
        rig.load(instance, blockGiving(randomGiven(context.random)));
        rig.evaluate(instance, 1.0);
        for (const WrittenLine& line : rig.save(instance)) {
            const auto expected = static_cast<std::int32_t>(line.text.size() + 1);
            if (line.length != expected) {
                return fail("write(" + quoted(line.text) + ", " + std::to_string(expected) +
                                "): the length counts the text and its NUL",
                            "length " + std::to_string(line.length));
            }
        }
    }
    return pass("every write's length is its text's and the NUL's, over 50 saves", "so");
}

Outcome randomRoundTrips(Context& context) {
    constexpr int kRounds = 200;
    Rig rig(context.module);
    for (int round = 0; round < kRounds; ++round) {
        const Given given = randomGiven(context.random);
        void* first = rig.create();
        void* second = rig.create();
        if (first == nullptr || second == nullptr) {
            return fail("instances", "create gave null");
        }
        rig.load(first, blockGiving(given));
        rig.evaluate(first, 1.0);
        const std::vector<std::string> saved = rig.saveTexts(first);
        const auto expected = listed(blockOf(expectedAfter(given)));
        if (listed(saved) != expected) {
            return fail("round " + std::to_string(round + 1) + ": " + expected, listed(saved));
        }
        rig.load(second, saved);
        rig.evaluate(second, 1.0);
        const auto again = listed(rig.saveTexts(second));
        if (again != listed(saved)) {
            return fail("round " + std::to_string(round + 1) +
                            ": a saved block loads and saves again unchanged: " + listed(saved),
                        again);
        }
        rig.destroy(first);
        rig.destroy(second);
    }
    return pass(std::to_string(kRounds) +
                    " random settings saved as given, then loaded and saved unchanged",
                "so");
}

Outcome foreignFirstLine(Context& context) {
    Rig rig(context.module);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance", "create gave null");
    }
    const std::vector<std::string> lines = {"LAG_RATE 1.000000", "DROVEL_START",
                                            "LAG_RATE 2.000000", "DROVEL_END"};
    LineSource source(rig.host.trace, lines);
    rig.handler.load(instance, source.stream());
    rig.evaluate(instance, 1.0);
    return same("1 line read, then the defaults saved: " + listed(blockOf(Settings{})),
                std::to_string(source.reads()) + " line" + (source.reads() == 1 ? "" : "s") +
                    " read, then the defaults saved: " + listed(rig.saveTexts(instance)));
}

Outcome unterminatedBlock(Context& context) {
    Rig rig(context.module);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance", "create gave null");
    }
    rig.load(instance, {"DROVEL_START", "LAG_RATE 2.000000", "REFERENCE", kLeader});
    rig.evaluate(instance, 1.0);
    Settings expected;
    expected.lag = 2.0f;
    expected.reference = kLeader;
    return same(listed(blockOf(expected)), listed(rig.saveTexts(instance)));
}

} // namespace

std::vector<Check> persistenceChecks() {
    return {
        {"persistence", "round-trip", roundTripCases},
        {"persistence", "write-lengths", writeLengths},
        {"persistence", "random-round-trips", randomRoundTrips},
        {"persistence", "foreign-first-line", foreignFirstLine},
        {"persistence", "unterminated-block", unterminatedBlock},
    };
}

} // namespace drovel::checks
