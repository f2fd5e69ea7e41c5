/*
 * Builds the small keyed scene that checks run a motion handler against, and wraps the handler's
 * calls. The constructor refuses a handler that did not activate, then fills the scene with the
 * host's trace off. Instances made through the rig are recorded until they are destroyed, and the
 * destructor destroys the rest. A refused set-up is reported by throwing CheckStopped, which ends
 * the check with its FAIL.
 */
#include "host/checks/rig.h"

#include "host/checks/outcomes.h"

namespace drovel::checks {

using namespace drovel::testhost;

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be local to this file.
const char* const kLeader = "Leader";
const char* const kLeader2 = "Leader 2";
const char* const kLagControl = "LagCtl";
const char* const kLongName =
    "The longest object name a name line holds, two hundred and fifty-five "
    "bytes: and on, and on, and on, and on, and on, and on, and on, and on,"
    " and on, and on, and on, and on, and on, and on, and on, and on, and o"
    "n, and on, and on, and on, and on, and on, an";

namespace {

// Every channel on a line of its own, so that each value tells the item,
// channel and time it came from.
void keyLines(Scene& scene, ItemId item, double base) {
    // The line passes through base + channel at time 0 and rises by channel + 1 a second. With
    // base 200, channel 1 is keyed 181 at -10 and 221 at 10, so it is 201 at time 0.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const double slope = channel + 1.0;
        scene.setKey(item, channel, -10.0, base + channel - 10.0 * slope);
        scene.setKey(item, channel, 10.0, base + channel + 10.0 * slope);
    }
}

} // namespace

void requireActivated(const MotionHandler& handler) {
    const std::string fault = handler.activationFault();
    if (!fault.empty()) {
        throw CheckStopped(fail("the Drovel motion handler activated with version " +
                                    std::to_string(handler.version()) +
                                    ": result 0, every entry written (w written, - left as the "
                                    "host filled it, 0 null)",
                                "its Drovel motion handler " + fault + " (result " +
                                    std::to_string(handler.activationResult()) + ", entries " +
                                    handler.writtenEntries() + ")"));
    }
}

Rig::Rig(const ModuleLibrary& module, int version) : handler(module, host, version) {
    // Comes before any other use of the handler. A throw here skips the destructor's body, which
    // costs nothing as no instance exists yet.
    requireActivated(handler);
    // Checks that count host calls turn the trace on for what they count.
    host.trace.enabled = false;
    // Drops what was traced up to here, so activation calls don't show up in a check's count.
    host.trace.clear();
    follower = host.scene.addObject("Follower");
    leader = host.scene.addObject(kLeader);
    leader2 = host.scene.addObject(kLeader2);
    control = host.scene.addObject(kLagControl);
    longName = host.scene.addObject(kLongName);
    keyLines(host.scene, follower, 100.0);
    keyLines(host.scene, leader, 200.0);
    keyLines(host.scene, leader2, 300.0);
    keyLines(host.scene, longName, 400.0);
    // A lag of 0.5 s at time 0, growing by 0.05 s a second.
    host.scene.setKey(control, Z, -10.0, 0.0);
    host.scene.setKey(control, Z, 10.0, 1.0);
}

Rig::~Rig() {
    // This body runs before the members are destroyed, so the handler and its host still exist for
    // these calls.
    for (void* instance : instances) {
        handler.destroy(instance);
    }
}

void* requireInstance(void* instance) {
    if (instance == nullptr) {
        throw CheckStopped(fail("an instance", "create gave null"));
    }
    return instance;
}

void requireInstances(std::initializer_list<const void*> instances) {
    for (const void* instance : instances) {
        if (instance == nullptr) {
            throw CheckStopped(fail("instances", "create gave null"));
        }
    }
}

void* Rig::create() {
    void* instance = handler.create();
    // A null is handed back for the caller to test, often with requireInstance, but is not
    // recorded, so the destructor never passes it to the handler.
    if (instance != nullptr) {
        instances.push_back(instance);
    }
    return instance;
}

void Rig::destroy(void* instance) {
    // Forgotten first, so that the destructor does not destroy it a second time.
    std::erase(instances, instance);
    handler.destroy(instance);
}

void Rig::load(void* instance, const std::vector<std::string>& lines) {
    handler.loadLines(instance, lines);
}

std::vector<WrittenLine> Rig::save(void* instance) {
    return handler.saveLines(instance);
}

std::vector<std::string> Rig::saveTexts(void* instance) {
    return LineSink::texts(save(instance));
}

Motion Rig::evaluate(void* instance, double time) {
    return handler.evaluate(instance, follower, time);
}

std::vector<std::string> callsDuring(Rig& rig, const std::function<void()>& action) {
    rig.host.trace.clear();
    rig.host.trace.enabled = true;
    action();
    rig.host.trace.enabled = false;
    // Copied out before the clear below empties the trace.
    std::vector<std::string> calls = rig.host.trace.lines();
    rig.host.trace.clear();
    return calls;
}

std::size_t countOf(const std::vector<std::string>& calls, std::string_view prefix) {
    std::size_t count = 0;
    for (const std::string& call : calls) {
        count += call.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

} // namespace drovel::checks
