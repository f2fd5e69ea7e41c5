/*
 * Stores the module's path and opens that file on the first call of module(), so the path must be
 * set before; a failed open ends the process with status 2.
 */
#include "support/module_under_test.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace drovel::test {

namespace {
std::string path;
} // namespace

void setModulePath(const std::string& value) {
    path = value;
}

const std::string& modulePath() {
    return path;
}

testhost::ModuleLibrary& module() {
    static testhost::ModuleLibrary* library = [] {
        std::string error;
        auto opened = testhost::ModuleLibrary::open(path, error);
        if (!opened) {
            std::fprintf(stderr, "cannot open the module: %s\n", error.c_str());
            std::exit(2);
        }
        return opened.release();
    }();
    return *library;
}

} // namespace drovel::test
