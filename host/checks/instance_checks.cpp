// Instances over their life, and their settings blocks.
#include <algorithm>
#include <map>

#include "host/simulator/scene_file.h"
#include "host/checks/check_kit.h"

namespace drovel::host::validator {

namespace {

constexpr std::size_t kNameLimit = 255; // bytes of a stored object name

// Settings a block may give, and what the instance holds after loading it.
struct Given {
    double lag = 0.25;
    std::uint16_t mask = 0;
    std::string ctrl = "none";
    std::string reference = "none";
};

std::vector<std::string> blockGiving(const Given& given) {
    return {"DROVEL_START", "LAG_RATE " + fixed6(given.lag), "ELEMENT " + fixed6(given.mask),
            "CTRL",         given.ctrl,
            "REFERENCE",    given.reference,
            "DROVEL_END"};
}

bool isObject(const std::string& name) {
    for (const char* object : {"Follower", kLeader, kLeader2, kLagControl, kLongName}) {
        if (name == object) return true;
    }
    return false;
}

// What a save writes once an evaluation has looked the names up: the name
// as the block gave it (cut to what a name holds), found or not, so that a
// link to an object missing from this scene is kept; "none" for no name.
// The lag is a 32-bit float.
Settings expectedAfter(const Given& given) {
    Settings settings;
    settings.lag = static_cast<float>(given.lag);
    settings.mask = given.mask;
    const std::string ctrl = given.ctrl.substr(0, kNameLimit);
    const std::string reference = given.reference.substr(0, kNameLimit);
    settings.ctrl = ctrl.empty() ? "none" : ctrl;
    settings.reference = reference.empty() ? "none" : reference;
    return settings;
}

// Whether the block's reference name finds an object of the rig's scene.
bool referenceFound(const Given& given) {
    return isObject(given.reference.substr(0, kNameLimit));
}

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

Given randomGiven(std::mt19937& random) {
    static const std::vector<std::string> ctrls = {"none", kLagControl, kLeader2, kLongName,
                                                   "Nobody", ""};
    static const std::vector<std::string> references = {"none", kLeader, kLeader2, kLongName,
                                                        "Nobody", "leader"};
    Given given;
    // Six decimals, as a block holds them, within a hundred seconds.
    given.lag = std::uniform_int_distribution<int>(-100000000, 100000000)(random) / 1e6;
    given.mask = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65535)(random));
    given.ctrl = pick(random, ctrls);
    given.reference = pick(random, references);
    return given;
}

std::string describing(float lag) {
    return "Drovel Points - Lag Rate: " + fixed6(static_cast<double>(lag)) + " sec/m";
}

// ---- lifecycle

// Creates, copies, loads, saves, describes, evaluates and destroys many
// instances in a random order, and holds every save and description
// against what the host gave each instance.
Outcome randomOperations(Context& context) {
    constexpr int kOperations = 1500;
    constexpr std::size_t kMostInstances = 64;
    Rig rig(context.module);
    std::map<void*, Given> model;
    std::vector<void*> live;
    auto anyLive = [&]() { return pick(context.random, live); };
    auto failure = [&](int step, const std::string& what, const std::string& expected,
                       const std::string& got) {
        return fail("operation " + std::to_string(step) + " (" + what + "): " + expected, got);
    };
    int saves = 0, descriptions = 0;
    for (int step = 1; step <= kOperations; ++step) {
        const int roll = std::uniform_int_distribution<int>(0, 99)(context.random);
        if (live.empty() || (roll < 12 && live.size() < kMostInstances)) {
            void* instance = rig.create();
            if (instance == nullptr) {
                return failure(step, "create", "an instance", "null");
            }
            live.push_back(instance);
            model[instance] = Given{0.25, 0, "", ""};
        } else if (roll < 22) {
            void* instance = anyLive();
            std::erase(live, instance);
            model.erase(instance);
            rig.destroy(instance);
        } else if (roll < 37) {
            void* source = anyLive();
            void* destination = anyLive();
            if (source == destination) {
                continue; // a host copies between two instances
            }
            if (rig.handler.copy(source, destination) != nullptr) {
                return failure(step, "copy", "null (no error)", "an error text");
            }
            model[destination] = model[source];
        } else if (roll < 57) {
            void* instance = anyLive();
            const Given given = randomGiven(context.random);
            rig.load(instance, blockGiving(given));
            model[instance] = given;
        } else if (roll < 72) {
            void* instance = anyLive();
            rig.evaluate(instance, 1.0);
            const auto expected = listed(blockOf(expectedAfter(model[instance])));
            const auto got = listed(rig.saveTexts(instance));
            if (expected != got) {
                return failure(step, "evaluate, then save", expected, got);
            }
            ++saves;
        } else if (roll < 85) {
            void* instance = anyLive();
            const char* text = rig.handler.describe(instance);
            const std::string expected = describing(static_cast<float>(model[instance].lag));
            if (text == nullptr || expected != text) {
                return failure(step, "describe", quoted(expected), quoted(text));
            }
            ++descriptions;
        } else {
            void* instance = anyLive();
            const Motion motion = rig.evaluate(instance, 2.0);
            const bool follows = referenceFound(model[instance]);
            if (motion.wroteNothing() == follows) {
                return failure(step, "evaluate",
                               follows ? "a motion written" : "nothing written",
                               follows ? "nothing written" : "a motion written");
            }
        }
    }
    return pass(std::to_string(kOperations) + " operations on up to " +
                    std::to_string(kMostInstances) +
                    " instances, every save and description as the host gave the settings",
                "so, with " + std::to_string(saves) + " saves and " +
                    std::to_string(descriptions) + " descriptions");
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

std::vector<Check> lifecycleChecks() {
    return {
        {"lifecycle", "random-operations", randomOperations},
        {"lifecycle", "destroy-null", destroyNull},
        {"lifecycle", "copy", copyTakesEverything},
    };
}

std::vector<Check> persistenceChecks() {
    return {
        {"persistence", "round-trip", roundTripCases},
        {"persistence", "write-lengths", writeLengths},
        {"persistence", "random-round-trips", randomRoundTrips},
        {"persistence", "foreign-first-line", foreignFirstLine},
        {"persistence", "unterminated-block", unterminatedBlock},
    };
}

} // namespace drovel::host::validator
