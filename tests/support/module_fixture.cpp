/*
 * Keeps the settings read from the command line and gives tests the module and its instances. The
 * path must be set before the first call of module(), which opens the file once; a later change of
 * path has no effect. Instances made by create() are recorded and destroyed with the fixture.
 */
#include "support/module_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace drovel::test {

namespace {
std::string path;
std::string locale;
unsigned seed = 1;
int repeat = 2000;
} // namespace

void setLifecycleRuns(unsigned first, int count) {
    seed = first;
    repeat = count;
}

unsigned lifecycleSeed() {
    return seed;
}

int lifecycleRepeat() {
    return repeat;
}

void setProcessLocale(const std::string& name) {
    locale = name;
}

const std::string& processLocale() {
    return locale;
}

void setModulePath(const std::string& value) {
    path = value;
}

const std::string& modulePath() {
    return path;
}

host::ModuleLibrary& module() {
    // Never closed: a leak that LeakSanitizer reports at exit is then shown
    // in the module's own source lines, which a closed library cannot give.
    static host::ModuleLibrary* library = [] {
        std::string error;
        auto opened = host::ModuleLibrary::open(path, error);
        if (!opened) {
            std::fprintf(stderr, "cannot open the module: %s\n", error.c_str());
            std::exit(2);
        }
        // Gives up ownership, so no destructor closes the library at exit.
        return opened.release();
    }();
    return *library;
}

HandlerTest::~HandlerTest() {
    // The members outlive this body, so the handler can still destroy its instances.
    for (void* instance : instances) {
        handler.destroy(instance);
    }
}

void* HandlerTest::create() {
    void* instance = handler.create();
    EXPECT_NE(instance, nullptr);
    instances.push_back(instance);
    return instance;
}

std::vector<std::string> HandlerTest::takeTrace() {
    std::vector<std::string> lines = host.trace.lines();
    host.trace.clear();
    return lines;
}

} // namespace drovel::test
