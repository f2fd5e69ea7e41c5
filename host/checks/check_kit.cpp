/*
 * Builds the scene a check runs in, captures the host calls made there, and words values and
 * results for a report. A Rig activates the motion handler, fills a scene with named, keyed
 * objects and destroys the instances a check leaves behind. Findings gathers single comparisons
 * into one Outcome. Settings start as a Given, which blockGiving writes out as lines and
 * expectedAfter turns into the values a save should hold. The host trace and the C locale are
 * shared state: callsDuring switches the trace off again, and LocaleSetting restores the locale.
 */
#include <charconv>
#include <clocale>

#include "host/checks/check_kit.h"
#include "host/testhost/panel_service.h"

namespace drovel::checks {

const char* const kLeader = "Leader";
const char* const kLeader2 = "Leader 2";
const char* const kLagControl = "LagCtl";
// The pieces join into exactly 255 bytes, the same as kNameLimit, so cutting a name to that limit
// leaves this one whole. A change to the text must keep the length.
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
        // Both keys lie on base + channel + slope * time. For base 200 and channel 2 the slope is
        // 3, so the keys are 172 at -10 and 232 at 10, with 202 midway at time 0.
        const double slope = channel + 1.0;
        scene.setKey(item, channel, -10.0, base + channel - 10.0 * slope);
        scene.setKey(item, channel, 10.0, base + channel + 10.0 * slope);
    }
}

} // namespace

void requireActivated(const MotionHandler& handler) {
    const std::string fault = handler.activationFault();
    if (!fault.empty()) {
        // The exception carries a finished failing Outcome, so a check stops here instead of going
        // on with a handler that did not activate.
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
    // Comes before the scene is filled. A throw here leaves the constructor, so ~Rig does not run,
    // and no instance exists yet that would need it.
    requireActivated(handler);
    // Checks that count host calls turn the trace on for what they count.
    host.trace.enabled = false;
    // Drops whatever the activation traced, so that later counts start from nothing.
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
    // Only instances the check did not destroy itself are still listed.
    for (void* instance : instances) {
        handler.destroy(instance);
    }
}

void* Rig::create() {
    void* instance = handler.create();
    // A failed creation is returned to the caller but not listed, so ~Rig never passes null to the
    // handler.
    if (instance != nullptr) {
        instances.push_back(instance);
    }
    return instance;
}

void Rig::destroy(void* instance) {
    // Taken off the list first; otherwise ~Rig would destroy the same instance a second time.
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

// Gives the host calls made by the action alone. The action must not call callsDuring itself: the
// inner call would clear the outer one's calls and switch the trace off for the rest.
std::vector<std::string> callsDuring(Rig& rig, const std::function<void()>& action) {
    rig.host.trace.clear();
    rig.host.trace.enabled = true;
    action();
    rig.host.trace.enabled = false;
    // Read before the clear below, which would leave nothing to return.
    std::vector<std::string> calls = rig.host.trace.lines();
    rig.host.trace.clear();
    return calls;
}

std::size_t countOf(const std::vector<std::string>& calls, std::string_view prefix) {
    std::size_t count = 0;
    for (const std::string& call : calls) {
        // The prefix should reach past the argument that matters: "getParam(6" also counts a
        // getParam(60, 1), while "getParam(6," does not.
        count += call.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

// Finds the n-th control of a type, counted from 0, in the panel last in the service's list. Gives
// null when there is no panel or too few such controls; the caller does not own the result.
HostControl* panelControl(const HeadlessPanelService& service, const std::string& type, int n) {
    if (service.panels().empty()) {
        return nullptr;
    }
    for (const auto& control : service.panels().back()->controls) {
        // n goes down only on a matching type, because && skips the right side otherwise. With n =
        // 1 the first match lowers it to 0 and the second is returned.
        if (control->typeName == type && n-- == 0) {
            return control.get();
        }
    }
    return nullptr;
}

std::string motionWritten(const Motion& motion) {
    return motion.wroteNothing() ? "nothing written" : "a motion written";
}

std::string formatMotion(const Motion& motion) {
    // A part the motion did not write reads "nothing", which keeps it distinct from a written zero
    // vector.
    auto part = [](const std::optional<Vec3>& v) { return v ? formatVector(*v) : "nothing"; };
    return part(motion.position) + " " + part(motion.rotation) + " " + part(motion.scaling);
}

std::string fixed6(double value) {
    // The longest finite double takes 309 digits before the point; with a sign, the point and six
    // decimals that is 317 characters, so the buffer cannot run out.
    char text[400];
    // to_chars ignores the C locale, so the point stays a point even while a LocaleSetting has a
    // comma in force: 0.25 gives "0.250000".
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, end.ptr);
}

std::vector<std::string> blockOf(const Settings& settings) {
    return blockGiving(
        {static_cast<double>(settings.lag), settings.mask, settings.ctrl, settings.reference});
}

std::string hex(std::uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // Goes from the highest digit to the lowest. Digits above the asked width are dropped: 0x12345
    // at 4 digits gives "0x2345". The width must not exceed 8, since a shift by 32 or more is
    // undefined for a 32-bit value.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xFu];
    }
    return text;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += (i == 0 ? "" : ", ") + quoted(lines[i]);
    }
    return out + "]";
}

std::string shortListed(const std::vector<std::string>& lines) {
    std::string text = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : ", ") + quoted(lines[i].substr(0, 40));
        // The full length is told only for a cut line: 40 bytes are shown whole, while 255 bytes
        // show the first 40 and "... (255 bytes)".
        if (lines[i].size() > 40) text += "... (" + std::to_string(lines[i].size()) + " bytes)";
    }
    return text + "]";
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

Outcome skip(std::string expected, std::string why) {
    // A skip counts as held, so it is no failure; the last flag tells it from a pass, and the
    // reason takes the place of what was got.
    return Outcome{true, std::move(expected), std::move(why), true};
}

namespace {

// The failures told in full; the rest are counted.
constexpr int kFailuresTold = 3;

} // namespace

bool Findings::expect(bool held, const std::string& what, const std::string& expected,
                      const std::string& got) {
    ++checked_;
    if (held) {
        return true;
    }
    // The count rises on every failure, even past the limit, because outcome works out the untold
    // ones from it.
    if (++failures_ <= kFailuresTold) {
        expected_ += (expected_.empty() ? "" : " | ") + what + ": " + expected;
        got_ += (got_.empty() ? "" : " | ") + got;
    }
    return false;
}

Outcome Findings::outcome(std::string summary, std::string got) const {
    // The summary and got passed in are used only when nothing failed, which includes the case
    // where nothing was checked.
    if (failures_ == 0) {
        return pass(std::move(summary), std::move(got));
    }
    std::string more;
    if (failures_ > kFailuresTold) {
        // With 5 failures among 20 checks this adds " (and 2 more of 20 failed)".
        more = " (and " + std::to_string(failures_ - kFailuresTold) + " more of " +
               std::to_string(checked_) + " failed)";
    }
    return fail(expected_, got_ + more);
}

// ---- A block's settings

std::string nameOfLength(std::size_t length, const std::string& lead) {
    // A lead longer than the length is cut and the loop adds nothing: "Leader 2" at length 3 gives
    // "Lea".
    std::string name = lead.substr(0, length);
    for (std::size_t i = name.size(); i < length; ++i) {
        name += static_cast<char>('a' + i % 26);
    }
    return name;
}

std::optional<CallsParting> whereCallsPart(const std::vector<std::string>& expected,
                                           const std::vector<std::string>& got,
                                           const std::vector<std::string>& parts) {
    std::size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i]) {
        ++i;
    }
    if (i == expected.size() && i == got.size()) {
        return std::nullopt;
    }
    auto calls = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " call" : " calls"); };
    CallsParting parting;
    if (i < expected.size()) {
        parting.expected = "call " + std::to_string(i + 1) + " of " +
                           std::to_string(expected.size()) +
                           (i < parts.size() ? " (" + parts[i] + ")" : "") + ": " + expected[i] +
                           (i == 0 ? " first" : " after " + expected[i - 1]);
    } else {
        // Reached when every expected call came and more followed. back() needs a non-empty list,
        // hence the separate wording for no expected calls.
        parting.expected = expected.empty()
                               ? "no host call"
                               : calls(expected.size()) + ", none after " + expected.back();
    }
    const std::string made = " (" + calls(got.size()) + ")";
    parting.got =
        i < got.size() ? got[i] + " as call " + std::to_string(i + 1) + made : "no more" + made;
    return parting;
}

void expectCalls(Findings& f, const std::string& what, const std::vector<std::string>& expected,
                 const std::vector<std::string>& got, const std::vector<std::string>& parts) {
    const std::optional<CallsParting> parting = whereCallsPart(expected, got, parts);
    f.expect(!parting, what, parting ? parting->expected : "", parting ? parting->got : "");
}

// Each name has a line to itself after its keyword, so it may hold spaces, and an empty name still
// takes its line. The mask is written as a decimal number: 7 gives "ELEMENT 7.000000".
std::vector<std::string> blockGiving(const Given& given) {
    return {"DROVEL_START",
            "LAG_RATE " + fixed6(given.lag),
            "ELEMENT " + fixed6(given.mask),
            "CTRL",
            given.ctrl,
            "REFERENCE",
            given.reference,
            "DROVEL_END"};
}

Settings expectedAfter(const Given& given) {
    Settings settings;
    settings.lag = static_cast<float>(given.lag);
    settings.mask = given.mask;
    // Cut before the test for an empty name; the cut counts bytes, not characters.
    const std::string ctrl = given.ctrl.substr(0, kNameLimit);
    const std::string reference = given.reference.substr(0, kNameLimit);
    settings.ctrl = ctrl.empty() ? "none" : ctrl;
    settings.reference = reference.empty() ? "none" : reference;
    return settings;
}

Given randomGiven(std::mt19937& random) {
    static const std::vector<std::string> ctrls = {"none",    kLagControl, kLeader2,
                                                   kLongName, "Nobody",    ""};
    static const std::vector<std::string> references = {"none",    kLeader,  kLeader2,
                                                        kLongName, "Nobody", "leader"};
    Given given;
    // Six decimals, as a block holds them, within a hundred seconds.
    given.lag = std::uniform_int_distribution<int>(-100000000, 100000000)(random) / 1e6;
    // The range is all that 16 bits hold, so the cast changes no value.
    given.mask = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65535)(random));
    given.ctrl = pick(random, ctrls);
    given.reference = pick(random, references);
    return given;
}

std::string describing(float lag) {
    // Widening to double is exact, so the text shows the float's own value to six decimals.
    return describing(fixed6(static_cast<double>(lag)));
}

std::string describing(const std::string& number) {
    return "Drovel Points - Lag Rate: " + number + " sec/m";
}

LocaleSetting::LocaleSetting(const std::string& name) {
    // A null name only asks for the current locale. The answer is copied into before_ because the
    // next setlocale call may overwrite its storage.
    const char* current = std::setlocale(LC_ALL, nullptr);
    before_ = current != nullptr ? current : "C";
    // Fails when the system lacks the locale, and then the old one stays in force. The setting
    // holds for the whole process, not just this thread.
    set_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

LocaleSetting::~LocaleSetting() {
    std::setlocale(LC_ALL, before_.c_str());
}

std::string LocaleSetting::decimalPoint() const {
    // Tells the point of the locale now in force, which is still the earlier one if the change
    // failed.
    return std::localeconv()->decimal_point;
}

std::string commaLocaleName(const Conditions& conditions) {
    // A name given by the run wins over the platform's own spelling of a German locale, whose
    // decimal point is a comma.
    if (!conditions.commaLocale.empty()) {
        return conditions.commaLocale;
    }
#ifdef _WIN32
    return "German";
#else
    return "de_DE.UTF-8";
#endif
}

} // namespace drovel::checks
