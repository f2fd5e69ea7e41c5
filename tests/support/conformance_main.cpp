// The conformance suite's main: --module=PATH names the module file to test.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/module_fixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--module=", 9) == 0) {
            path = argv[i] + 9;
        } else if (std::strncmp(argv[i], "--locale=", 9) == 0) {
            // A host may run in any locale; the module's texts must not care.
            if (std::setlocale(LC_ALL, argv[i] + 9) == nullptr) {
                std::fprintf(stderr, "locale %s is not available\n", argv[i] + 9);
                return 2;
            }
        }
    }
    if (path.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "usage: %s --module=PATH [--locale=NAME] [gtest options]\n", argv[0]);
        return 2;
    }
    drovel::test::setModulePath(path);
    return RUN_ALL_TESTS();
}
