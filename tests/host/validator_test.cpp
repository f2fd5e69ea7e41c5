// The validator itself: it passes this build, runs a group or a check alone
// as it runs them in the whole suite, and says what it did and did not
// check. Whether it catches wrong modules is the mutants' CTest entries'
// matter (tests/mutants/).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "host/checks/check_kit.h"
#include "host/checks/isolation.h"
#include "host/checks/suite.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"
#include "support/platform.h"

namespace drovel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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
// skipped apart from the passed. A PASS line is its name and PASS alone.
TEST_F(ValidateCommand, TellsEachCheckAndCountsTheSkippedApart) {
    const HostRun validated = run({"validate", modulePath()});
    EXPECT_EQ(validated.exitCode, 0) << validated.err;
    int passed = 0, failed = 0, skipped = 0, told = 0;
    std::string summary;
    for (const std::string& line : outputLines(validated.out)) {
        const std::size_t space = line.find(' ');
        if (line.find('/') < space && space != std::string::npos) {
            ++told;
            const std::string rest = line.substr(line.find_first_not_of(' ', space));
            passed += rest == "PASS" ? 1 : 0;
            failed += rest.starts_with("FAIL  expected ") ? 1 : 0;
            skipped += rest.starts_with("SKIP  expected ") ? 1 : 0;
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

// The line of a check in a run's output, from its name to its end.
std::string lineOf(const std::string& out, const std::string& check) {
    for (const std::string& line : outputLines(out)) {
        if (line.starts_with(check + " ")) return line;
    }
    return "no line of " + check;
}

// A module that crashes, aborts, ends the process or never answers fails
// the check it did it in, and the run goes on to its summary and exit 1.
TEST_F(ValidateCommand, ACrashAnExitOrNoAnswerIsAFailLineAndTheRunGoesOn) {
    const struct {
        const char* mutant;
        std::vector<std::string> options;
        const char* check;
        const char* got;
    } cases[] = {
        {"ends-process-at-load",
         {},
         "descriptor/loads",
         "got the module ended the process with status 0"},
        {"ends-process-in-activation",
         {"--group", "activation"},
         "activation/version-1",
         "got the module ended the process with status 0"},
#if defined(_WIN32)
        {"crashes-in-describe",
         {"--group", "instance"},
         "instance/description",
         "got access violation (0xC0000005)"},
        {"aborts-in-save",
         {"--group", "persistence"},
         "persistence/default-block-saved",
         "got abort (0x40000015)"},
#else
        {"crashes-in-describe", {"--group", "instance"}, "instance/description", "got SIGSEGV"},
        {"aborts-in-save",
         {"--group", "persistence"},
         "persistence/default-block-saved",
         "got SIGABRT"},
#endif
        {"hangs-in-version-1-copy",
         {"--check", "instance/version-1-copy", "--timeout", "1"},
         "instance/version-1-copy",
         "got no answer in 1 s"},
        {"activation-returns-minus-5",
         {"--check", "activation/unsupported-versions"},
         "activation/unsupported-versions",
         "got its Drovel motion handler did not activate: result -5 (result -5, entries -------)"},
        {"activation-writes-nothing",
         {"--check", "instance/description"},
         "instance/description",
         "got its Drovel motion handler left entry create unwritten (result 0, entries -------)"},
        // The checks drive the panel by the part each control plays, so a
        // panel with other labels is still driven; the check of its host
        // calls is the one that tells the labels.
        {"panel-label-differs",
         {"--check", "panel/host-calls"},
         "panel/host-calls",
         "after addControl(\"LWListControl\", "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"validate", std::string(DROVEL_MUTANT_DIR) + "/" +
                                                              c.mutant + ".p"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const HostRun validated = run(arguments);
        EXPECT_EQ(validated.exitCode, 1) << c.mutant << ": " << validated.err;
        EXPECT_THAT(lineOf(validated.out, c.check), HasSubstr(" FAIL  expected ")) << c.mutant;
        EXPECT_THAT(lineOf(validated.out, c.check), HasSubstr(c.got)) << c.mutant;
        // std::regex: GoogleTest's own regular expressions on Windows have
        // no brackets.
        EXPECT_TRUE(std::regex_search(validated.out,
                                      std::regex("\n[0-9]+ checks, [0-9]+ passed, [1-9][0-9]* "
                                                 "failed, [0-9]+ skipped\r?\n")))
            << c.mutant << ": " << validated.out;
    }
    // The checks after the crash are made, and pass.
    const HostRun crashed =
        run({"validate", std::string(DROVEL_MUTANT_DIR) + "/crashes-in-describe.p", "--group",
             "activation"});
    EXPECT_EQ(lineOf(crashed.out, "activation/latest-item-info").substr(40), " PASS");
}

// What went wrong after a check's own result, or on its result channel,
// fails the check, saying what and when, and the run goes on.
TEST_F(ValidateCommand, WhatGoesWrongAfterTheResultOrOnTheChannelIsAFailThatSaysWhen) {
    // clang-format off
    const struct {
        const char* mutant;
        const char* check;
        const char* got;
    } cases[] = {
        {"aborts-in-static-destructor", "descriptor/startup-shutdown", " while the module was unloaded, after the check passed"},
        {"aborts-at-unload", "descriptor/startup-shutdown", " while the module was unloaded, after the check passed"},
        {"aborts-in-exit-handler", "descriptor/startup-shutdown", " at process exit, after the check passed"},
        {"closes-result-channel", "descriptor/loads", "got the module closed its result channel"},
        {"floods-result-channel", "descriptor/loads", "got more than 1048576 bytes on its result channel that are no result (its process was ended)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const HostRun validated =
            run({"validate", std::string(DROVEL_MUTANT_DIR) + "/" + c.mutant + ".p", "--check",
                 c.check});
        EXPECT_EQ(validated.exitCode, 1) << c.mutant << ": " << validated.err;
        EXPECT_THAT(lineOf(validated.out, c.check), HasSubstr(" FAIL  expected ")) << c.mutant;
        EXPECT_THAT(lineOf(validated.out, c.check), HasSubstr(c.got)) << c.mutant;
    }
}

// In one process, for a debugger: the same lines for a module that behaves,
// and a crash ends the whole run, as it would in a host: no summary.
TEST_F(ValidateCommand, InOneProcessAsForADebugger) {
    const HostRun inProcess =
        run({"validate", modulePath(), "--group", "instance", "--in-process"});
    const HostRun isolated = run({"validate", modulePath(), "--group", "instance"});
    EXPECT_EQ(inProcess.exitCode, 0) << inProcess.err;
    EXPECT_THAT(inProcess.out, HasSubstr(", in one process)\n"));
    const auto lines = outputLines(inProcess.out);
    const auto isolatedLines = outputLines(isolated.out);
    ASSERT_EQ(lines.size(), isolatedLines.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], isolatedLines[i]);
    }
#if !defined(_WIN32) // where Wine starts its debugger on the crash, as it should for a person
    const HostRun crashed =
        run({"validate", std::string(DROVEL_MUTANT_DIR) + "/crashes-in-describe.p", "--check",
             "instance/description", "--in-process"});
    EXPECT_NE(crashed.exitCode, 0); // a signal, or the status a sanitizer ends with
    EXPECT_THAT(crashed.out, Not(HasSubstr(" checks, ")));
#endif
}

// Every check with its sentence, descriptor/loads first, and each one
// selectable by the name listed.
TEST_F(ValidateCommand, ListsEveryCheckWithWhatItChecks) {
    const HostRun listed = run({"validate", "--list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    const auto lines = outputLines(listed.out);
    const std::vector<checks::Check> all = checks::listedChecks();
    ASSERT_EQ(lines.size(), all.size());
    EXPECT_EQ(lines[0].substr(0, 18), "descriptor/loads  ");
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_NE(all[i].about, nullptr) << all[i].name;
        EXPECT_EQ(lines[i], std::string(all[i].group) + "/" + all[i].name + "  " + all[i].about);
        EXPECT_TRUE(std::string(all[i].about).ends_with(".")) << all[i].name;
    }
    const HostRun loads = run({"validate", modulePath(), "--check", "descriptor/loads"});
    EXPECT_EQ(loads.exitCode, 0) << loads.err;
    EXPECT_THAT(loads.out, HasSubstr("\n1 checks, 1 passed, 0 failed, 0 skipped\n"));
}

// The reports for CI: a test case per check, a failure with the FAIL text.
TEST_F(ValidateCommand, WritesJUnitAndJsonReports) {
    const std::string junit = (folder / "report.xml").string();
    const std::string json = (folder / "report.json").string();
    const HostRun validated =
        run({"validate", std::string(DROVEL_MUTANT_DIR) + "/activation-returns-minus-5.p",
             "--group", "descriptor", "--junit", junit, "--json", json});
    EXPECT_EQ(validated.exitCode, 1) << validated.err;
    EXPECT_THAT(validated.out, HasSubstr("wrote " + junit));
    // The stack offset is made on the 32-bit Windows build alone; elsewhere
    // its check is skipped.
    const std::string skipped = kI686Windows ? "0" : "1";
    const std::string passed = kI686Windows ? "4" : "3";
    const std::string xml = fileText(junit);
    EXPECT_THAT(xml, HasSubstr("<testsuite name=\"drovel-host validate\" tests=\"5\" "
                               "failures=\"1\" errors=\"0\" skipped=\"" +
                               skipped + "\">"));
    EXPECT_THAT(xml, HasSubstr("<testcase name=\"descriptor/loads\" classname=\"descriptor\"/>"));
    EXPECT_THAT(xml, HasSubstr("<testcase name=\"descriptor/startup-shutdown\" "
                               "classname=\"descriptor\">\n      <failure message=\"expected the "
                               "Drovel motion handler activated"));
    if (!kI686Windows) {
        EXPECT_THAT(xml, HasSubstr("<testcase name=\"descriptor/entry-stack-offset\" "
                                   "classname=\"descriptor\">\n      <skipped message=\""));
    }
    const std::string text = fileText(json);
    EXPECT_THAT(text, HasSubstr("\"checks\": 5,\n  \"passed\": " + passed +
                                ",\n  \"failed\": 1,\n  \"skipped\": " + skipped + ","));
    EXPECT_THAT(text, HasSubstr("{\"name\": \"descriptor/startup-shutdown\", \"group\": "
                                "\"descriptor\", \"round\": 1, \"seed\": 1, \"verdict\": "
                                "\"FAIL\", \"expected\": \"the Drovel motion handler"));
    EXPECT_THAT(text,
                HasSubstr("\"got\": \"its Drovel motion handler did not activate: result -5"));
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
    // clang-format off
    std::vector<Case> cases = {
        {{"--locale", "xx_NOWHERE.none"}, 1, "drovel-host: locale \"xx_NOWHERE.none\" is not available on this system\n"},
        {{"--check", "instance/no-such-check"}, 1, "drovel-host: no check named \"instance/no-such-check\"; `drovel-host validate --list` lists them as GROUP/NAME\n"},
        {{"--stack-offset", "2"}, kRefusedOption, "--stack-offset: 2 not in {4,8,12}"},
        {{"--x87", "80"}, kRefusedOption, "--x87: 80 not in {53,64}"},
        {{"--lifecycles", "0"}, kRefusedOption, "--lifecycles: must be a whole number from 1"},
        {{"--group", "panel", "--check", "panel/controls"}, kExcludedOption, "--group excludes --check"},
    };
    // clang-format on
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
// Several modules in one run: each checked and reported as if alone, in
// turn, and the run fails when one of them does (on Windows each module's
// checks are made by workers of its own).
TEST_F(ValidateCommand, SeveralModulesAreEachCheckedAsIfAlone) {
    const std::string wrong = std::string(DROVEL_MUTANT_DIR) + "/activation-writes-nothing.p";
    const HostRun validated =
        run({"validate", modulePath(), wrong, "--check", "instance/description"});
    EXPECT_EQ(validated.exitCode, 1) << validated.err;
    const std::size_t second = validated.out.find("validate " + wrong + " (");
    ASSERT_NE(second, std::string::npos) << validated.out;
    const std::string first = validated.out.substr(0, second);
    const std::string rest = validated.out.substr(second);
    EXPECT_THAT(first, HasSubstr("validate " + modulePath() + " ("));
    EXPECT_THAT(first, HasSubstr("\n2 checks, 2 passed, 0 failed, 0 skipped\n"));
    EXPECT_THAT(lineOf(rest, "instance/description"), HasSubstr("left entry create unwritten"));
    EXPECT_THAT(rest, HasSubstr("\n2 checks, 1 passed, 1 failed, 0 skipped\n"));
}

TEST_F(ValidateCommand, RunsTheWholeProcessInTheLocaleAskedFor) {
    if (!testhost::ScopedLocale(DROVEL_COMMA_LOCALE).set()) {
        GTEST_SKIP() << "this machine has no locale " << DROVEL_COMMA_LOCALE;
    }
    const std::string mutant = std::string(DROVEL_MUTANT_DIR) + "/save-locale-decimal-point.p";
    const HostRun inLocale = run({"validate", mutant, "--locale", DROVEL_COMMA_LOCALE});
    EXPECT_EQ(inLocale.exitCode, 1) << inLocale.err;
    EXPECT_THAT(inLocale.out, HasSubstr(std::string("locale ") + DROVEL_COMMA_LOCALE + ")"));
    EXPECT_THAT(inLocale.out, HasSubstr("\"LAG_RATE 0,250000\""));
}

// A result channel gives the records of this run whole, whatever else
// comes and however it is cut; every other byte is counted.
TEST(Validator, TheResultChannelTakesOnlyWholeRecordsOfItsRun) {
    const std::string secret = checks::freshSecret();
    checks::Result result{"instance", "copy", 2, 7, checks::Outcome{true, "a", "b\n\x1e\0c"}};
    const std::string record = checks::encodeResult(secret, result);
    const std::string other = checks::encodeResult(checks::freshSecret(), result);
    const std::string unloaded = checks::encodeMark(secret, checks::RecordKind::Unloaded);
    const std::string huge = record.substr(0, record.find(':', 50)) + "99999999999:";
    const struct {
        const char* what;
        std::string bytes;
        std::size_t results, marks, junk;
    } cases[] = {
        {"one record", record, 1, 0, 0},
        {"a record and its mark", record + unloaded, 1, 1, 0},
        {"junk around it", "abc" + record + "xyz", 1, 0, 6},
        {"another run's secret", other, 0, 0, other.size()},
        {"cut short", record.substr(0, record.size() - 1), 0, 0, record.size() - 1},
        {"a length no record has", huge + record, 1, 0, huge.size()},
        {"the end of a record alone", record.substr(5), 0, 0, record.size() - 5},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
            checks::ChannelReader reader(secret);
            for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
                reader.add(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
            }
            reader.close();
            std::size_t results = 0, marks = 0;
            checks::RecordKind kind;
            checks::Result taken;
            while (reader.next(kind, taken)) {
                if (kind == checks::RecordKind::Result) {
                    ++results;
                    EXPECT_EQ(taken.outcome.got, result.outcome.got) << c.what;
                    EXPECT_EQ(taken.round, 2) << c.what;
                } else {
                    ++marks;
                }
            }
            EXPECT_EQ(results, c.results) << c.what << ", in pieces of " << piece;
            EXPECT_EQ(marks, c.marks) << c.what << ", in pieces of " << piece;
            EXPECT_EQ(reader.junk(), c.junk) << c.what << ", in pieces of " << piece;
        }
    }
}

// A module that writes records like the validator's, on every channel it
// can reach and on standard output, forges no verdict: its activations
// fail, the channel's junk fails the check it came in, and what it printed
// is told under its check's line and in the reports, never among the lines.
TEST_F(ValidateCommand, WhatTheModuleWritesNeitherPassesForAResultNorMixesWithTheReport) {
    const std::string json = (folder / "report.json").string();
    const std::string junit = (folder / "report.xml").string();
    const HostRun validated = run({"validate", std::string(DROVEL_MUTANT_DIR) + "/forges-results.p",
                                   "--group", "activation", "--json", json, "--junit", junit});
    EXPECT_EQ(validated.exitCode, 1) << validated.err;
    EXPECT_THAT(lineOf(validated.out, "descriptor/loads"),
                HasSubstr("bytes on its result channel that are no result, after the check "
                          "passed"));
    EXPECT_THAT(lineOf(validated.out, "activation/version-1"), HasSubstr(" FAIL  expected "));
    EXPECT_THAT(lineOf(validated.out, "activation/version-2"), HasSubstr(" FAIL  expected "));
    // Every line is the header, a check's, a module output's under it, a
    // blank, the summary or the reports' names.
    const std::regex told("validate .*|[a-z0-9-]+/[a-z0-9-]+ +(PASS|FAIL  .*|SKIP  .*)|"
                          "    module output \\([0-9]+ bytes\\): \".*\"(\\.\\.\\.)?|"
                          "|[0-9]+ checks, .*|wrote .*");
    for (const std::string& line : outputLines(validated.out)) {
        EXPECT_TRUE(std::regex_match(line, told)) << line;
    }
    EXPECT_THAT(validated.out, HasSubstr("\n    module output ("));
    EXPECT_THAT(fileText(json), HasSubstr(", \"moduleOutput\": \"\\u001eDROVEL-RESULT "));
    EXPECT_THAT(fileText(json), HasSubstr(", \"moduleOutputBytes\": "));
    EXPECT_THAT(fileText(junit), HasSubstr("<system-out>"));
}

bool stillRunning(long pid) {
#if defined(_WIN32)
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

// A process the module started (a daemon in a session of its own on
// Linux) is named in its check's FAIL, and is gone when validate ends.
TEST_F(ValidateCommand, AProcessTheModuleLeavesFailsItsCheckAndIsEnded) {
    const HostRun validated =
        run({"validate", std::string(DROVEL_MUTANT_DIR) + "/leaves-a-daemon.p", "--check",
             "activation/version-1"});
    EXPECT_EQ(validated.exitCode, 1) << validated.err;
    const std::string line = lineOf(validated.out, "activation/version-1");
    const std::regex named("process ([0-9]+), which the module started, still running after its "
                           "check \\(now ended\\)");
    int count = 0;
    for (auto found = std::sregex_iterator(line.begin(), line.end(), named);
         found != std::sregex_iterator(); ++found, ++count) {
        EXPECT_FALSE(stillRunning(std::stol((*found)[1].str()))) << line;
    }
    // On Linux a child in the check's process group and a daemon, at each activation.
    EXPECT_GE(count, kWindows ? 1 : 2) << line;
}

#if !defined(_WIN32)
// The address space of a check's process is bounded: a module that takes
// without end fails its check, and --memory sets the bound (0: none).
TEST_F(ValidateCommand, ACheckHasAMemoryLimitThatMemorySets) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory leaves no room for a limit";
#endif
    const std::string runaway = std::string(DROVEL_MUTANT_DIR) + "/reserves-memory-without-end.p";
    const HostRun limited = run({"validate", runaway, "--check", "activation/version-1"});
    EXPECT_EQ(limited.exitCode, 1) << limited.err;
    EXPECT_THAT(lineOf(limited.out, "activation/version-1"), HasSubstr(" FAIL  expected "));
    const HostRun unlimited =
        run({"validate", runaway, "--check", "activation/version-1", "--memory", "0"});
    EXPECT_EQ(unlimited.exitCode, 0) << unlimited.out;
    EXPECT_THAT(unlimited.out, HasSubstr(", no memory limit)\n"));
    const HostRun refused = run({"validate", modulePath(), "--memory", "-1"});
    EXPECT_EQ(refused.exitCode, kRefusedOption) << refused.err;
}

// A run stopped from outside ends the check's process first, and what it
// started, even where the module cleared its parent-death signal; and a
// signal the module sends validate is its check's FAIL, not the run's end.
TEST_F(ValidateCommand, AStoppedRunLeavesNoProcessOfTheModule) {
    // Whatever validate leaves comes back to this process.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string out = (folder / "out").string();
    const std::string mutant = std::string(DROVEL_MUTANT_DIR) + "/clears-parent-death-signal.p";
    const std::string program = drovelHostPath();
    const pid_t validate = ::fork();
    if (validate == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), "validate", mutant.c_str(), "--check",
                "instance/version-1-copy", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The copy's check has begun, and its process hangs in the copy.
    for (int i = 0; i < 500 && fileText(out).find("instance/version-1-copy") == std::string::npos;
         ++i) {
        ::usleep(10000);
    }
    ::usleep(300000);
    ::kill(validate, SIGTERM);
    int status = 0;
    ::waitpid(validate, &status, 0);
    ::usleep(100000);
    std::vector<pid_t> left;
    for (pid_t pid; (pid = ::waitpid(-1, nullptr, WNOHANG)) > 0;) {
        left.push_back(pid); // ended on its own since: reaped, but it outlived validate
    }
    std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    for (long pid; children >> pid;) {
        left.push_back(static_cast<pid_t>(pid));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << fileText(out);
    EXPECT_THAT(fileText(out), HasSubstr("instance/version-1-copy "));
    EXPECT_THAT(left, ::testing::IsEmpty());
}
#endif

} // namespace
} // namespace drovel::test
