// Random orders of every operation over many instances.
#include <map>
#include "host/checks/check_kit.h"

namespace drovel::checks {

namespace {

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

} // namespace

std::vector<Check> lifecycleChecks() {
    return {
        {"lifecycle", "random-operations", randomOperations},
    };
}

} // namespace drovel::checks
