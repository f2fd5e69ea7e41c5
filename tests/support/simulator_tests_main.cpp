// The simulator tests' main. Beside GoogleTest's own options:
//   --module=PATH   the module file the simulator drives (required)
//   --locale=NAME   run in that process locale: scene files are written and
//                   read the same in any. Where the machine has no such
//                   locale, nothing runs and the exit code is kSkipped, which
//                   CTest counts as skipped, as the checks skip what needs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/testhost/process_settings.h"
#include "support/module_under_test.h"

namespace {

constexpr int kSkipped = 77; // SKIP_RETURN_CODE of the CTest test

const char* valueOf(const char* arg, const char* option) {
    const std::size_t length = std::strlen(option);
    return std::strncmp(arg, option, length) == 0 ? arg + length : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (const char* value = valueOf(argv[i], "--module=")) {
            path = value;
        } else if (const char* locale = valueOf(argv[i], "--locale=")) {
            if (!drovel::testhost::setProcessLocale(locale)) {
                std::fprintf(stderr, "skipped: this machine has no locale %s\n", locale);
                return kSkipped;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (path.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "usage: %s --module=PATH [--locale=NAME] [gtest options]\n", argv[0]);
        return 2;
    }
    drovel::test::setModulePath(path);
    return RUN_ALL_TESTS();
}
