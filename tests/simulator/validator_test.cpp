// The validator itself: it passes this build, runs a group or a check alone
// as it runs them in the whole suite, and says what it did and did not
// check. Whether it catches wrong modules is the mutants' CTest entries'
// matter (tests/mutants/).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/checks/check_kit.h"
#include "host/checks/suite.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"

namespace drovel::test {
namespace {

using ::testing::HasSubstr;

// Only the 32-bit Windows build can offset the stack or set the x87.
constexpr bool kI686Windows =
#if defined(_WIN32) && defined(__i386__)
    true;
#else
    false;
#endif

std::vector<checks::Result> validate(const std::string& path, checks::Options options = {}) {
    return checks::validateFile(path, options, {});
}

std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    return lines;
}

TEST(Validator, PassesEveryCheckOnThisBuildInTwoRounds) {
    checks::Options options;
    options.repeat = 2;
    const auto results = validate(modulePath(), options);
    EXPECT_EQ(results.size(), 1 + 2 * checks::allChecks().size());
    for (const auto& result : results) {
        EXPECT_TRUE(result.outcome.passed)
            << result.group << "/" << result.name << " round " << result.round << ": expected "
            << result.outcome.expected << "; got " << result.outcome.got;
        EXPECT_FALSE(result.outcome.expected.empty());
        EXPECT_FALSE(result.outcome.got.empty());
    }
}

TEST(Validator, AFileThatIsNoModuleFailsTheFirstCheckAndStops) {
    const auto results = validate(std::string(DROVEL_SOURCE_DIR) + "/examples/demo.scene");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].group + "/" + results[0].name, "descriptor/loads");
    EXPECT_FALSE(results[0].outcome.passed);
    EXPECT_THAT(results[0].outcome.got,
                HasSubstr("demo.scene: not a loadable module for this machine: "));
}

TEST(Validator, OneGroupAloneAndTheSameSeedGiveTheSameReport) {
    checks::Options options;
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

// Each check alone reports what it reported in the whole run: a failure is
// repeated by running the check that failed.
TEST(Validator, EachCheckAloneReportsAsInTheWholeRun) {
    checks::Options whole;
    whole.seed = 77;
    const auto all = validate(modulePath(), whole);
    for (std::size_t i = 1; i < all.size(); ++i) {
        checks::Options one = whole;
        one.check = all[i].group + "/" + all[i].name;
        const auto alone = validate(modulePath(), one);
        ASSERT_EQ(alone.size(), 2u) << one.check;
        EXPECT_EQ(alone[1].group + "/" + alone[1].name, one.check);
        EXPECT_EQ(alone[1].outcome.got, all[i].outcome.got) << one.check;
    }
}

// The suite's own list of groups, each once, holds the group of every
// check (--list-groups prints it, and checks.groups in CTest holds it
// against the groups CTest runs).
TEST(Validator, ListsEachGroupOfTheSuiteOnce) {
    const std::vector<std::string> groups = checks::groups();
    for (const std::string& group : groups) {
        EXPECT_EQ(std::count(groups.begin(), groups.end(), group), 1) << group;
    }
    for (const checks::Check& check : checks::allChecks()) {
        EXPECT_THAT(groups, ::testing::Contains(std::string(check.group))) << check.name;
    }
}

class ValidateCommand : public ::testing::Test {
protected:
    HostRun run(const std::vector<std::string>& arguments) {
        return runDrovelHost(arguments, folder);
    }
    TempFolder folder;
};

// A line per check, each PASS, FAIL or SKIP, and a summary that counts the
// skipped apart from the passed.
TEST_F(ValidateCommand, TellsEachCheckAndCountsTheSkippedApart) {
    const HostRun validated = run({"validate", modulePath()});
    EXPECT_EQ(validated.exitCode, 0) << validated.err;
    int passed = 0, failed = 0, skipped = 0, told = 0;
    std::string summary;
    for (const std::string& line : outputLines(validated.out)) {
        if (line.find("/") != std::string::npos && line.find("  expected ") != std::string::npos) {
            ++told;
            passed += line.find(" PASS  expected ") != std::string::npos ? 1 : 0;
            failed += line.find(" FAIL  expected ") != std::string::npos ? 1 : 0;
            skipped += line.find(" SKIP  expected ") != std::string::npos ? 1 : 0;
        }
        if (line.find(" checks, ") != std::string::npos) {
            summary = line;
        }
    }
    EXPECT_EQ(told, 1 + static_cast<int>(checks::allChecks().size()));
    EXPECT_EQ(passed + failed + skipped, told);
    EXPECT_EQ(summary, std::to_string(told) + " checks, " + std::to_string(passed) + " passed, " +
                           std::to_string(failed) + " failed, " + std::to_string(skipped) +
                           " skipped");
}

TEST_F(ValidateCommand, ListsTheGroupsOneALine) {
    const HostRun listed = run({"validate", "--list-groups"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(outputLines(listed.out), checks::groups());
}

// Nothing runs under conditions other than those asked for: what this
// build or machine cannot impose is refused before the first check.
TEST_F(ValidateCommand, RefusesWhatItCannotRunAndRunsNothing) {
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        std::string told;
    };
    std::vector<Case> cases = {
        {{"--locale", "xx_NOWHERE.none"},
         1,
         "drovel-host: locale \"xx_NOWHERE.none\" is not available on this system\n"},
        {{"--check", "instance/no-such-check"},
         1,
         "drovel-host: no check named \"instance/no-such-check\"; `drovel-host validate --list` "
         "lists them as GROUP/NAME\n"},
        {{"--stack-offset", "2"}, kRefusedOption, "--stack-offset: 2 not in {4,8,12}"},
        {{"--x87", "80"}, kRefusedOption, "--x87: 80 not in {53,64}"},
        {{"--lifecycles", "0"}, kRefusedOption, "--lifecycles: must be a whole number from 1"},
        {{"--group", "panel", "--check", "panel/controls"},
         kExcludedOption,
         "--group excludes --check"},
    };
    if (!kI686Windows) {
        cases.push_back({{"--stack-offset", "4"},
                         1,
                         "drovel-host: --stack-offset is possible on the 32-bit Windows build "
                         "only: a 64-bit or Linux host keeps its stack aligned to 16 bytes\n"});
        cases.push_back({{"--x87", "53"},
                         1,
                         "drovel-host: --x87 is possible on the 32-bit Windows build only: "
                         "elsewhere doubles are not computed on the x87\n"});
    }
    for (const Case& refused : cases) {
        std::vector<std::string> arguments = {"validate", modulePath()};
        arguments.insert(arguments.end(), refused.options.begin(), refused.options.end());
        const HostRun outcome = run(arguments);
        const std::string named = refused.options[0] + " " + refused.options[1];
        EXPECT_EQ(outcome.exitCode, refused.exitCode) << named << ": " << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(refused.told)) << named;
        EXPECT_EQ(outcome.out, "") << named;
    }
}

// The locale is the whole process's: a module that writes its numbers in
// the process's locale writes decimal commas under it.
TEST_F(ValidateCommand, RunsTheWholeProcessInTheLocaleAskedFor) {
    if (!checks::LocaleSetting(DROVEL_COMMA_LOCALE).set()) {
        GTEST_SKIP() << "this machine has no locale " << DROVEL_COMMA_LOCALE;
    }
    const std::string mutant = std::string(DROVEL_MUTANT_DIR) + "/save-locale-decimal-point.p";
    const HostRun inLocale = run({"validate", mutant, "--locale", DROVEL_COMMA_LOCALE});
    EXPECT_EQ(inLocale.exitCode, 1) << inLocale.err;
    EXPECT_THAT(inLocale.out, HasSubstr(std::string("locale ") + DROVEL_COMMA_LOCALE + ")"));
    EXPECT_THAT(inLocale.out, HasSubstr("\"LAG_RATE 0,250000\""));
}

} // namespace
} // namespace drovel::test
