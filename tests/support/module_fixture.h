// What every conformance test starts from: the module file given on the
// command line, loaded once, and a fresh host with an activated handler.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "follower/lag_instance.h"
#include "host/testhost/test_host.h"
#include "host/testhost/module_library.h"
#include "host/testhost/motion_handler.h"

namespace drovel::test {

// Set by main from --module=PATH.
void setModulePath(const std::string& path);
const std::string& modulePath();
// Set by main from --locale=NAME; empty when the process runs in "C".
void setProcessLocale(const std::string& name);
const std::string& processLocale();
// Set by main from --seed=N and --repeat=N: where the random lifecycles
// start and how many there are.
void setLifecycleRuns(unsigned seed, int repeat);
unsigned lifecycleSeed();
int lifecycleRepeat();
// The module, loaded on first use and kept for the whole process, as a host
// keeps its plug-ins.
host::ModuleLibrary& module();

// The module's record behind an instance pointer; the host treats it as
// opaque, the tests look inside.
inline LagInstance& fields(void* instance) {
    return *static_cast<LagInstance*>(instance);
}

class HandlerTest : public ::testing::Test {
protected:
    // The trace starts empty, after the activation's lookup.
    explicit HandlerTest(int version = 2) : handler(module(), host, version) {
        host.trace.clear();
    }
    ~HandlerTest() override;

    // A new instance, destroyed when the test ends.
    void* create();
    // A copy of the trace lines since the last clear, then cleared.
    std::vector<std::string> takeTrace();

    host::Host host;
    host::MotionHandler handler;
    std::vector<void*> instances;
};

} // namespace drovel::test
