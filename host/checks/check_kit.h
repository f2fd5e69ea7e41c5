// The validator's checks by group, and what they share: a host rig with a
// scene, the settings block a host expects, and outcome helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/testhost/test_host.h"
#include "host/testhost/motion_handler.h"
#include "host/testhost/streams.h"
#include "host/checks/suite.h"

namespace drovel::host::validator {

std::vector<Check> descriptorChecks();
std::vector<Check> activationChecks();
std::vector<Check> defaultsChecks();
std::vector<Check> lifecycleChecks();
std::vector<Check> persistenceChecks();
std::vector<Check> evaluationChecks();
std::vector<Check> panelChecks();

// A host with an activated motion handler over a scene of a follower, two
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
// Lines as text for a report: ["DROVEL_START", ...].
std::string listed(const std::vector<std::string>& lines);

Outcome pass(std::string expected, std::string got);
Outcome fail(std::string expected, std::string got);
// Passed when equal, telling both.
Outcome same(const std::string& expected, const std::string& got);

} // namespace drovel::host::validator
