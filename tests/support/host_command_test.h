// A test of drovel-host as a user runs it, on the module under test: a
// folder of the test's own for its scenes and results, and the program run
// with --module first.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/drovel_host_run.h"
#include "support/module_under_test.h"

namespace drovel::test {

class HostCommandTest : public ::testing::Test {
protected:
    std::string sceneFile(const std::string& text, const std::string& name = "test.scene") {
        const std::string path = (folder / name).string();
        writeFileText(path, text);
        return path;
    }

    std::string inFolder(const std::string& name) const { return (folder / name).string(); }

    HostRun run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--module", modulePath()});
        return runDrovelHost(arguments, folder);
    }

    TempFolder folder;
};

} // namespace drovel::test
