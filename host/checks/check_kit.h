// The checks by group, and what they share: a host rig with a scene, the
// calls made into its host and where two lists of them part, the panel's
// controls by type, the settings block a host expects, the process locale,
// and the helpers that make an outcome.
#pragma once

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/checks/groups.h"
#include "host/checks/suite.h"
#include "host/testhost/motion_handler.h"
#include "host/testhost/streams.h"
#include "host/testhost/test_host.h"

namespace drovel::host {
struct HostControl;
class HeadlessPanelService;
} // namespace drovel::host

namespace drovel::checks {

using namespace drovel::host;

// Stops the check with a FAIL naming the result and the entries left
// unwritten unless the handler activated with every entry of its version
// written: nothing of a table the module did not fill is ever called.
void requireActivated(const MotionHandler& handler);

// A host with an activated motion handler (see requireActivated) over a scene of a follower, two
// leaders, a lag-control object and an object with a name of 31 bytes, each
// channel of each keyed on its own straight line; the instances made here
// are destroyed with it.
class Rig {
public:
    explicit Rig(const ModuleLibrary& module, int version = 2);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void* create();
    void destroy(void* instance);
    void load(void* instance, const std::vector<std::string>& lines);
    std::vector<WrittenLine> save(void* instance);
    std::vector<std::string> saveTexts(void* instance);
    Motion evaluate(void* instance, double time);

    Host host;
    MotionHandler handler;
    ItemId follower = 0, leader = 0, leader2 = 0, control = 0, longName = 0;
    std::vector<void*> instances;
};

// The calls the module makes into the rig's host while `action` runs. The
// trace is left off and empty, as the rig keeps it.
std::vector<std::string> callsDuring(Rig& rig, const std::function<void()>& action);
// How many of the calls begin with prefix, e.g. "firstItem(".
std::size_t countOf(const std::vector<std::string>& calls, std::string_view prefix);

// The n-th control (from 0) of a type on the newest panel, or null. Found
// by type and order rather than by label, so that a build whose labels
// differ is still driven through its panel.
HostControl* panelControl(const HeadlessPanelService& service, const std::string& type, int n);

// "a motion written" or "nothing written".
std::string motionWritten(const Motion& motion);
// The three vectors an evaluation wrote, "nothing" for each unwritten:
// "[1, 2, 3] nothing nothing".
std::string formatMotion(const Motion& motion);

// The names of the rig's objects that a block may name.
extern const char* const kLeader;
extern const char* const kLeader2;
extern const char* const kLagControl;
extern const char* const kLongName; // 255 bytes: the longest name a name line holds

// An instance's settings as the host sees them in its block.
struct Settings {
    float lag = 0.25f;
    std::uint16_t mask = 0;
    std::string ctrl = "none";
    std::string reference = "none";
};

// The eight lines a save of these settings writes.
std::vector<std::string> blockOf(const Settings& settings);
// printf("%f") of a double, as the block and the description write it.
std::string fixed6(double value);
// "0x" and the value's last `digits` hexadecimal digits: hex(0x300, 8) is
// "0x00000300".
std::string hex(std::uint32_t value, int digits);
// Lines as text for a report: ["DROVEL_START", ...].
std::string listed(const std::vector<std::string>& lines);
// Lines as text for a report, each long one as its start and its length:
// ["DROVEL_START", "NNNNNNNNNN... (255 bytes)"].
std::string shortListed(const std::vector<std::string>& lines);

Outcome pass(std::string expected, std::string got);
Outcome fail(std::string expected, std::string got);
// Passed when equal, telling both.
Outcome same(const std::string& expected, const std::string& got);
// Not made here, and why.
Outcome skip(std::string expected, std::string why);

// What a check found, expectation by expectation: a check of a table of
// cases records one expectation per case and so reports every case that
// failed, each with what was expected and what came, not just the first.
class Findings {
public:
    // Records one expectation; gives whether it held.
    bool expect(bool held, const std::string& what, const std::string& expected,
                const std::string& got);
    // Held when expected and got are equal.
    bool same(const std::string& what, const std::string& expected, const std::string& got) {
        return expect(expected == got, what, expected, got);
    }
    // Counts one case that held, with nothing to tell of it: for a table so
    // long that describing each case that passes would cost more than it.
    void held() { ++checked_; }
    bool failed() const { return failures_ > 0; }

    // Passed with the summary as what was expected, or failed with the first
    // failures: "what: expected" against what came.
    Outcome outcome(std::string summary, std::string got = "so") const;

private:
    int checked_ = 0;
    int failures_ = 0;
    std::string expected_, got_; // of the first failures
};

// Where two lists of host calls first part: the call expected there, with
// its number, how many are expected, the part it plays when `parts` names
// one for each call, and the call before it; and what came there instead,
// with how many came. None when the lists are the same.
struct CallsParting {
    // "call 12 of 20 (the reference's vectors at the lag time 0.75):
    // itemParam(2, 5, 0.75) after getParam(6, 1)"; "3 calls, none after
    // setParam(6, [1, 1, 1])"; "no host call".
    std::string expected;
    // "itemParam(2, 5, 1) as call 12 (20 calls)"; "no more (11 calls)".
    std::string got;
};
std::optional<CallsParting> whereCallsPart(const std::vector<std::string>& expected,
                                           const std::vector<std::string>& got,
                                           const std::vector<std::string>& parts = {});
// Records in f that the calls are the expected ones, telling where they part.
void expectCalls(Findings& f, const std::string& what, const std::vector<std::string>& expected,
                 const std::vector<std::string>& got, const std::vector<std::string>& parts = {});

// ---- A block's settings, as a host reads them back

inline constexpr std::size_t kNameLimit = 255; // bytes of a stored object name

// A name of that many bytes, no two neighbours alike, beginning with lead.
std::string nameOfLength(std::size_t length, const std::string& lead = "");

// Settings a block may give.
struct Given {
    double lag = 0.25;
    std::uint16_t mask = 0;
    std::string ctrl = "none";
    std::string reference = "none";
};

// The eight lines of a block that gives these settings.
std::vector<std::string> blockGiving(const Given& given);
// What a save writes once an evaluation has looked the names up: the name
// as the block gave it (cut to what a name holds), found or not, so that a
// link to an object missing from this scene is kept; "none" for no name.
// The lag is a 32-bit float.
Settings expectedAfter(const Given& given);
// Random settings, names of the rig's objects and of missing ones among them.
Given randomGiven(std::mt19937& random);
// The description line of an instance with this lag; or with the lag
// written as this number.
std::string describing(float lag);
std::string describing(const std::string& number);

// Sets the process locale for its lifetime, and puts the one before back.
class LocaleSetting {
public:
    explicit LocaleSetting(const std::string& name);
    ~LocaleSetting();
    LocaleSetting(const LocaleSetting&) = delete;
    LocaleSetting& operator=(const LocaleSetting&) = delete;

    bool set() const { return set_; }
    std::string decimalPoint() const;

private:
    std::string before_;
    bool set_ = false;
};

// Restores the rounding mode a check found, whatever happens in between:
// the FPU's rounding mode is one of the host conditions a module meets.
class RoundingMode {
public:
    RoundingMode() : saved_(std::fegetround()) {}
    ~RoundingMode() { std::fesetround(saved_); }
    RoundingMode(const RoundingMode&) = delete;
    RoundingMode& operator=(const RoundingMode&) = delete;
    bool set(int mode) { return std::fesetround(mode) == 0; }

private:
    int saved_;
};

// The locale whose decimal point is a comma that the run names, or this
// platform's German one.
std::string commaLocaleName(const Conditions& conditions);

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

} // namespace drovel::checks
