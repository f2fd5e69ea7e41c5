#include <charconv>

#include "host/checks/check_kit.h"

namespace drovel::host::validator {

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
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const double slope = channel + 1.0;
        scene.setKey(item, channel, -10.0, base + channel - 10.0 * slope);
        scene.setKey(item, channel, 10.0, base + channel + 10.0 * slope);
    }
}

} // namespace

Rig::Rig(const ModuleLibrary& module, int version) : handler(module, host, version) {
    // Checks that count host calls turn the trace on for what they count.
    host.trace.enabled = false;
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
    for (void* instance : instances) {
        handler.destroy(instance);
    }
}

void* Rig::create() {
    void* instance = handler.create();
    if (instance != nullptr) {
        instances.push_back(instance);
    }
    return instance;
}

void Rig::destroy(void* instance) {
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

std::string fixed6(double value) {
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, end.ptr);
}

std::vector<std::string> blockOf(const Settings& settings) {
    return {"DROVEL_START",
            "LAG_RATE " + fixed6(static_cast<double>(settings.lag)),
            "ELEMENT " + fixed6(static_cast<double>(settings.mask)),
            "CTRL",
            settings.ctrl,
            "REFERENCE",
            settings.reference,
            "DROVEL_END"};
}

std::string listed(const std::vector<std::string>& lines) {
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += (i == 0 ? "" : ", ") + quoted(lines[i]);
    }
    return out + "]";
}

Outcome pass(std::string expected, std::string got) {
    return Outcome{true, std::move(expected), std::move(got)};
}

Outcome fail(std::string expected, std::string got) {
    return Outcome{false, std::move(expected), std::move(got)};
}

Outcome same(const std::string& expected, const std::string& got) {
    return Outcome{expected == got, expected, got};
}

} // namespace drovel::host::validator
