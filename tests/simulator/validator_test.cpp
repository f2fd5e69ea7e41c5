// The validator itself: it passes this build, and it catches a build with
// faults at the checks that should catch them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/checks/suite.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

namespace validator = checks;

std::vector<validator::Result> validate(const std::string& path, validator::Options options = {}) {
    return validator::validateFile(path, options, {});
}

std::set<std::string> failed(const std::vector<validator::Result>& results) {
    std::set<std::string> names;
    for (const auto& result : results) {
        if (!result.outcome.passed) {
            names.insert(result.group + "/" + result.name);
        }
    }
    return names;
}

TEST(Validator, PassesEveryCheckOnThisBuildInTwoRounds) {
    validator::Options options;
    options.repeat = 2;
    const auto results = validate(modulePath(), options);
    EXPECT_EQ(results.size(), 1 + 2 * validator::allChecks().size());
    for (const auto& result : results) {
        EXPECT_TRUE(result.outcome.passed)
            << result.group << "/" << result.name << " round " << result.round << ": expected "
            << result.outcome.expected << "; got " << result.outcome.got;
        EXPECT_FALSE(result.outcome.expected.empty());
        EXPECT_FALSE(result.outcome.got.empty());
    }
}

TEST(Validator, CatchesEachFaultOfTheBrokenBuildInItsGroupAndNothingElse) {
    const auto results = validate(DROVEL_BROKEN_MODULE_FILE);
    const std::set<std::string> failures = failed(results);
    // A wrong default lag, a save with lengths one too long, a disabled SZ
    // that still follows.
    for (const char* expected : {"instance/description", "instance/settings-block",
                                 "instance/version-1-create", "persistence/write-lengths",
                                 "evaluation/disabled-channels"}) {
        EXPECT_EQ(failures.count(expected), 1u) << expected << " did not fail";
    }
    for (const auto& result : results) {
        if (result.group == "descriptor" || result.group == "activation" || result.group == "panel") {
            EXPECT_TRUE(result.outcome.passed) << result.group << "/" << result.name;
        }
        if (result.name == "description") {
            EXPECT_EQ(result.outcome.expected, "\"Drovel Points - Lag Rate: 0.250000 sec/m\"");
            EXPECT_EQ(result.outcome.got, "\"Drovel Points - Lag Rate: 0.500000 sec/m\"");
        }
        if (result.name == "write-lengths") {
            EXPECT_THAT(result.outcome.got, ::testing::StartsWith("length "));
        }
    }
}

TEST(Validator, AFileThatIsNoModuleFailsTheFirstCheckAndStops) {
    const auto results = validate(std::string(DROVEL_SOURCE_DIR) + "/examples/demo.scene");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].group + "/" + results[0].name, "descriptor/loads");
    EXPECT_FALSE(results[0].outcome.passed);
    EXPECT_THAT(results[0].outcome.got,
                ::testing::HasSubstr("demo.scene: not a loadable module for this machine: "));
}

TEST(Validator, OneGroupAloneAndTheSameSeedGiveTheSameReport) {
    validator::Options options;
    options.seed = 1234;
    options.group = "persistence";
    const auto first = validate(modulePath(), options);
    const auto second = validate(modulePath(), options);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_GT(first.size(), 1u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_TRUE(i == 0 || first[i].group == "persistence");
        EXPECT_EQ(first[i].outcome.got, second[i].outcome.got);
    }
}

} // namespace
} // namespace drovel::test
