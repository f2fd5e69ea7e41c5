// A host with an activated motion handler over a small scene, the calls the
// module makes into it, and the stops of a check whose set-up the module
// refused.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/testhost/module_library.h"
#include "host/testhost/motion_handler.h"
#include "host/testhost/streams.h"
#include "host/testhost/test_host.h"

namespace drovel::checks {

// Stops the check with a FAIL naming the result and the entries left
// unwritten unless the handler activated with every entry of its version
// written: nothing of a table the module did not fill is ever called.
void requireActivated(const testhost::MotionHandler& handler);

// The instance a check goes on with; stops the check with a FAIL ("an
// instance" expected, "create gave null") when the module's create gave
// null for it.
void* requireInstance(void* instance);
// The same for a check that needs several instances at once: "instances"
// expected, when create gave null for any of them.
void requireInstances(std::initializer_list<const void*> instances);

// The names of the rig's objects that a block may name.
extern const char* const kLeader;
extern const char* const kLeader2;
extern const char* const kLagControl;
extern const char* const kLongName; // 255 bytes: the longest name a name line holds

// A host with an activated motion handler (see requireActivated) over a scene of a follower, two
// leaders, a lag-control object and an object with a name of 31 bytes, each
// channel of each keyed on its own straight line; the instances made here
// are destroyed with it.
class Rig {
public:
    explicit Rig(const testhost::ModuleLibrary& module, int version = 2);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void* create();
    void destroy(void* instance);
    void load(void* instance, const std::vector<std::string>& lines);
    std::vector<testhost::WrittenLine> save(void* instance);
    std::vector<std::string> saveTexts(void* instance);
    testhost::Motion evaluate(void* instance, double time);

    testhost::Host host;
    testhost::MotionHandler handler;
    ItemId follower = 0, leader = 0, leader2 = 0, control = 0, longName = 0;
    std::vector<void*> instances;
};

// The calls the module makes into the rig's host while `action` runs. The
// trace is left off and empty, as the rig keeps it.
std::vector<std::string> callsDuring(Rig& rig, const std::function<void()>& action);
// How many of the calls begin with prefix, e.g. "firstItem(".
std::size_t countOf(const std::vector<std::string>& calls, std::string_view prefix);

} // namespace drovel::checks
