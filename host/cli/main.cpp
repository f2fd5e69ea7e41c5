// drovel-host: drives a build of the module as the host would.
//
//   drovel-host run SCENE [--csv FILE] [--svg FILE] [--html FILE] [--save FILE] [--step N]
//                   [--html-frames N] [--objects NAME...]
//   drovel-host describe SCENE
//   drovel-host panel SCENE ITEM ACTION... [--save FILE] [--svg FILE]
//   drovel-host validate [MODULE...] [--seed N] [--repeat N] [--group NAME | --check GROUP/NAME]
//                        [--locale NAME] [--stack-offset 4|8|12] [--x87 53|64]
//                        [--lifecycles N] [--comma-locale NAME] [--list] [--list-groups]
//                        [--timeout SECONDS] [--memory MB] [--in-process] [--junit FILE] [--json FILE]
//   drovel-host --version
//
// --module PATH picks the module file; by default it is the drovel.p beside
// this program, the build it was made with.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "drovel_version.h"
#include "host/checks/isolation.h"
#include "host/cli/child_run.h"
#include "host/cli/commands.h"
#include "host/cli/program_entry.h"
#include "host/cli/session.h"
#include "host/cli/terminal_text.h"
#include "host/paths/system_path.h"

namespace {

std::filesystem::path thisProgram(const char* argv0) {
#if defined(_WIN32)
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        return std::filesystem::path(path);
    }
#else
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        return self;
    }
#endif
    return drovel::paths::pathOf(argv0);
}

std::string moduleBeside(const char* argv0) {
    return drovel::paths::textOf(thisProgram(argv0).parent_path() / "drovel.p");
}

// A count such as --step N: said briefly when it is none, rather than as the
// range of a double.
CLI::Validator wholeNumberFromOne() {
    return CLI::Validator(
        [](std::string& text) {
            int value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || result.ec != std::errc() ||
                result.ptr != text.data() + text.size() || value < 1) {
                return "must be a whole number from 1 to " +
                       std::to_string(std::numeric_limits<int>::max());
            }
            return std::string();
        },
        "1.." + std::to_string(std::numeric_limits<int>::max()));
}

// A path option: an empty one names no file, and is refused as a usage
// error rather than taken as "not given".
CLI::Validator aPath() {
    return CLI::Validator(
        [](std::string& text) {
            return text.empty() ? std::string("must not be empty: give a file name")
                                : std::string();
        },
        "PATH");
}

// The parser's messages quote what was given ("The following argument was
// not expected: ..."): shown escaped, on one line, like every message.
std::string parserMessage(const CLI::App* app, const CLI::Error& error) {
    std::string text = CLI::FailureMessage::simple(app, error);
    const std::string_view given = error.what();
    if (std::string_view(text).starts_with(given)) {
        text.replace(0, given.size(), drovel::cli::terminalLine(given));
    }
    return text;
}

#if !defined(_WIN32)
// A standard descriptor that the caller closed would be the next file
// opened, so that the table went into a result file: each closed one is
// held by the null device, read-only, so that what is written to it fails
// and is told.
void holdClosedStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            const int held = ::open("/dev/null", O_RDONLY);
            if (held >= 0 && held != descriptor) {
                ::dup2(held, descriptor);
                ::close(held);
            }
        }
    }
}
#endif

// What the command line gives, filled as it is parsed.
struct CommandLine {
    std::string module; // --module, for every subcommand
    drovel::cli::RunOptions run;
    std::string describeScene;
    drovel::cli::PanelOptions panel;
    drovel::cli::ValidateOptions validate;
    std::vector<std::string> validateModules; // validate's MODULE...
    // Options for this program's own use, never a person's.
    std::string workerModule; // a Windows run's worker: the module it checks
    std::string commandChild; // a watched command's child (Windows)
};

CLI::App* addRun(CLI::App& app, drovel::cli::RunOptions& run) {
    CLI::App* command =
        app.add_subcommand("run", "evaluate the scene's frame range and print every object's "
                                  "channels, modifiers applied");
    command->add_option("scene", run.scene, "scene file")->required()->check(aPath());
    command->add_option("--csv", run.csv, "also write the table as CSV to FILE")->check(aPath());
    command
        ->add_option("--svg", run.svg, "plot each follower against its reference, as SVG, to FILE")
        ->check(aPath());
    command
        ->add_option("--html", run.html,
                     "write a page that plays the run (top and side views), to FILE")
        ->check(aPath());
    command
        ->add_option("--save", run.save,
                     "write the scene back, settings blocks as the module saves them")
        ->check(aPath());
    command->add_option("--step", run.step, "print every N-th frame in the table")
        ->check(wholeNumberFromOne())
        ->capture_default_str();
    command
        ->add_option("--html-frames", run.htmlFrames,
                     "the number of frames the page holds, evenly spaced, first and last "
                     "included from 2 on, the first alone for 1 (by default as many as "
                     "keep it within 16 MB)")
        ->check(wholeNumberFromOne());
    command->add_option("--objects", run.objects,
                        "the followers the plot draws, by name (by default the first 50)");
    return command;
}

CLI::App* addDescribe(CLI::App& app, std::string& scene) {
    CLI::App* command = app.add_subcommand("describe", "print each follower's description line");
    command->add_option("scene", scene, "scene file")->required()->check(aPath());
    return command;
}

CLI::App* addPanel(CLI::App& app, drovel::cli::PanelOptions& panel) {
    CLI::App* command = app.add_subcommand(
        "panel", "open a follower's options panel and play the animator's actions: "
                 "reference=NAME, control=NAME (an empty NAME picks none), lag=SECONDS, "
                 "toggle=CHANNEL, then ok (the default) or cancel");
    command->add_option("scene", panel.scene, "scene file")->required()->check(aPath());
    command->add_option("item", panel.item, "the follower whose panel opens")->required();
    command->add_option("actions", panel.actions, "the animator's actions, in order");
    command->add_option("--save", panel.save, "write the scene with the panel's changes")
        ->check(aPath());
    command->add_option("--svg", panel.svg, "draw the panel as the module laid it out")
        ->check(aPath());
    return command;
}

// validate's options of which checks run, and how often.
void addCheckChoice(CLI::App& command, drovel::cli::ValidateOptions& validate) {
    command.add_option("--seed", validate.seed, "seed of the randomised checks")
        ->capture_default_str();
    command
        .add_option("--repeat", validate.repeat,
                    "run the checks N times, seed "
                    "rising by one")
        ->check(wholeNumberFromOne())
        ->capture_default_str();
    CLI::Option* group =
        command.add_option("--group", validate.group, "run one group of checks only");
    command.add_option("--check", validate.check, "run one check only, GROUP/NAME")
        ->excludes(group);
    command.add_flag("--list", validate.list, "list the checks and their groups");
    command.add_flag("--list-groups", validate.listGroups, "list the groups of checks");
}

// validate's options of the host the checks play: its conditions, and how
// hard it drives the module.
void addHostConditions(CLI::App& command, drovel::cli::ValidateOptions& validate) {
    command.add_option("--locale", validate.locale,
                       "run the whole process in that locale, as a host may");
    command
        .add_option("--stack-offset", validate.stackOffset,
                    "enter the module with the stack 4, 8 or 12 bytes below a 16-byte "
                    "boundary, as a 32-bit host may (the 32-bit Windows build only)")
        ->check(CLI::IsMember({4, 8, 12}));
    command
        .add_option("--x87", validate.x87,
                    "set the x87 precision to 53 or 64 bits before the checks, as a host "
                    "may (the 32-bit Windows build only)")
        ->check(CLI::IsMember({53, 64}));
    command
        .add_option("--lifecycles", validate.lifecycles,
                    "random lifecycles the lifecycle checks run in a round")
        ->check(wholeNumberFromOne());
    command.add_option("--comma-locale", validate.commaLocale,
                       "the locale with a decimal comma that the checks of a "
                       "host's locale use (default: de_DE.UTF-8, German on Windows)");
}

// validate's options of the process each check runs in.
void addCheckProcess(CLI::App& command, drovel::cli::ValidateOptions& validate) {
    command
        .add_option("--timeout", validate.timeout,
                    "end a check that has not answered in SECONDS, as a FAIL")
        ->check(wholeNumberFromOne())
        ->capture_default_str();
    command
        .add_option("--memory", validate.memory,
                    "the address space each check's process may take, in MB (0: no limit)")
        ->check(CLI::Range(0LL, 1LL << 20))
        ->capture_default_str();
    command.add_flag("--in-process", validate.inProcess,
                     "run every check in this one process (for a debugger): a module "
                     "that crashes or exits ends the run");
}

CLI::App* addValidate(CLI::App& app, CommandLine& line) {
    CLI::App* command = app.add_subcommand(
        "validate", "check a build of the module as a host relies on it; exit 0 only when "
                    "every check passed");
    command
        ->add_option("module", line.validateModules,
                     "the module files, each checked in turn (else --module)")
        ->check(aPath());
    addCheckChoice(*command, line.validate);
    addHostConditions(*command, line.validate);
    addCheckProcess(*command, line.validate);
    command->add_option("--junit", line.validate.junit,
                        "also write the results as a JUnit XML report to FILE");
    command->add_option("--json", line.validate.json, "also write the results as JSON to FILE");
    // How a run starts its workers on Windows; not for people.
    command->add_option(drovel::checks::kWorkerOption, line.validate.workerFrom)->group("");
    command->add_option(drovel::checks::kWorkerModuleOption, line.workerModule)->group("");
    command->add_option(drovel::checks::kWorkerChannelOption, line.validate.workerChannel)
        ->group("");
    return command;
}

// validate, once parsed: each module given checked in turn.
int runValidate(CommandLine& line) {
    drovel::cli::ValidateOptions& validate = line.validate;
    const std::vector<std::string>& modules = line.validateModules;
    if (!line.workerModule.empty()) {
        // A worker of a Windows run checks the one module it is given.
        validate.module = line.workerModule;
        return drovel::cli::validateModule(validate);
    }
    if (modules.size() <= 1 || validate.list || validate.listGroups) {
        validate.module = modules.empty() ? line.module : modules.front();
        return drovel::cli::validateModule(validate);
    }
    // Several modules in one run, each reported as if alone: where a start
    // of the program costs much (under Wine), a batch of them shares one.
    int status = 0;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (i > 0) std::fputs("\n", drovel::cli::report());
        validate.module = modules[i];
        status = std::max(status, drovel::cli::validateModule(validate));
    }
    return status;
}

int runCommandLine(int argc, char** argv) {
    CLI::App app{"drovel-host: the host simulator. Loads a build of the Drovel module as the "
                 "host does and drives it over scene files."};
    app.set_version_flag("--version", "drovel-host " DROVEL_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    // Options are --name alone: on Windows a path such as /work/scene (Wine
    // passes them so) must stay a path, not become an option /work.
    app.allow_windows_style_options(false);
    app.failure_message(parserMessage);

    CommandLine line;
    line.module = moduleBeside(argv[0]);
    app.add_option("--module", line.module, "the module file to load")
        ->check(aPath())
        ->default_str(drovel::cli::terminalLine(line.module));
    const CLI::App* run = addRun(app, line.run);
    const CLI::App* describe = addDescribe(app, line.describeScene);
    const CLI::App* panel = addPanel(app, line.panel);
    addValidate(app, line);
    // How a watched command starts its child on Windows; not for people.
    app.add_option(drovel::cli::kCommandChildOption, line.commandChild)->group("");

    CLI11_PARSE(app, argc, argv);

    // The commands that load a module: a parent watches them done in a child.
    if (run->parsed() || describe->parsed() || panel->parsed()) {
        const auto ended =
            drovel::cli::runWatched({line.module,
                                     {line.run.csv, line.run.svg, line.run.html, line.run.save,
                                      line.panel.save, line.panel.svg}},
                                    line.commandChild);
        if (ended) return *ended;
    }
    if (run->parsed()) {
        line.run.module = line.module;
        return drovel::cli::runScene(line.run);
    }
    if (describe->parsed()) {
        return drovel::cli::describeScene(line.module, line.describeScene);
    }
    if (panel->parsed()) {
        line.panel.module = line.module;
        return drovel::cli::runPanel(line.panel);
    }
    return runValidate(line);
}

} // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
    holdClosedStandardDescriptors();
    // A reader that leaves (a pipe, a FIFO) is a failed write to report,
    // with its temporary files removed, not the silent end of the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(SIGXFSZ)
    // A file size limit is a failed write to report, like a full disk, not
    // the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    drovel::cli::startOnConsole();
    std::vector<std::string> arguments = drovel::cli::programArguments(argc, argv);
    std::vector<char*> words;
    for (std::string& argument : arguments) {
        words.push_back(argument.data());
    }
    words.push_back(nullptr);
    return drovel::cli::tellFinished(drovel::cli::finishStandardOutput(
        runCommandLine(static_cast<int>(arguments.size()), words.data())));
}
