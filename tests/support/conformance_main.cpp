// The conformance suite's main. Beside GoogleTest's own options:
//   --module=PATH      the module file to test (required)
//   --locale=NAME      run in that process locale (a host may run in any)
//   --stack-offset=N   enter the module with the stack N bytes off a 16-byte
//                      boundary (i686 Windows only: a 32-bit host keeps only 4)
//   --x87=53|64        set the x87 precision before the tests (i686 only: the
//                      host owns the FPU mode)
//   --seed=N           the seed of the first random lifecycle (default 1)
//   --repeat=N         how many random lifecycles run (default 2000)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/testhost/entry_call.h"
#include "host/testhost/host_conditions.h"
#include "support/module_fixture.h"

namespace {

const char* valueOf(const char* arg, const char* option) {
    const std::size_t length = std::strlen(option);
    return std::strncmp(arg, option, length) == 0 ? arg + length : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string path;
    unsigned seed = 1;
    int repeat = 2000;
    for (int i = 1; i < argc; ++i) {
        if (const char* value = valueOf(argv[i], "--module=")) {
            path = value;
        } else if (const char* locale = valueOf(argv[i], "--locale=")) {
            if (!drovel::host::setProcessLocale(locale)) {
                std::fprintf(stderr, "locale %s is not available\n", locale);
                return 2;
            }
            drovel::test::setProcessLocale(locale);
        } else if (const char* offset = valueOf(argv[i], "--stack-offset=")) {
            if (!drovel::host::setEntryStackOffset(std::atoi(offset))) {
                std::fprintf(stderr, "stack offset %s is not possible on this build\n", offset);
                return 2;
            }
        } else if (const char* bits = valueOf(argv[i], "--x87=")) {
            if ((std::strcmp(bits, "53") != 0 && std::strcmp(bits, "64") != 0) ||
                !drovel::host::setX87Precision(std::atoi(bits))) {
                std::fprintf(stderr, "x87 precision %s is not possible on this build\n", bits);
                return 2;
            }
        } else if (const char* first = valueOf(argv[i], "--seed=")) {
            seed = static_cast<unsigned>(std::strtoul(first, nullptr, 10));
        } else if (const char* count = valueOf(argv[i], "--repeat=")) {
            repeat = std::atoi(count);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (path.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr,
                     "usage: %s --module=PATH [--locale=NAME] [--stack-offset=N] [--x87=53|64] "
                     "[--seed=N] [--repeat=N] [gtest options]\n",
                     argv[0]);
        return 2;
    }
    drovel::test::setModulePath(path);
    drovel::test::setLifecycleRuns(seed, repeat);
    return RUN_ALL_TESTS();
}
