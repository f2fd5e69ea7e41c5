// The commands of drovel-host. Each returns the process's exit code: 0 done,
// 1 the scene, the module or a check failed (the reason is on stderr).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drovel::cli {

struct RunOptions {
    std::string module;
    std::string scene;
    std::string csv, svg, save;       // empty: not written
    std::string html;                 // the page that plays the run; empty: not written
    int step = 1;                     // table rows: every step-th frame
    std::int64_t htmlFrames = 0;      // frames the page holds; 0: as many as its budget allows
    std::vector<std::string> objects; // the followers the plot draws; none: the first listed
};
int runScene(const RunOptions& options);

int describeScene(const std::string& module, const std::string& scene);

struct PanelOptions {
    std::string module;
    std::string scene;
    std::string item;
    std::vector<std::string> actions;
    std::string save, svg;
};
int runPanel(const PanelOptions& options);

struct ValidateOptions {
    std::string module;
    std::uint32_t seed = 1;
    int repeat = 1;
    std::string group; // empty: every group
    std::string check; // "group/name"; empty: every check of the group(s)
    bool list = false;
    bool listGroups = false;
    // The host conditions of the whole run: the process's locale (empty:
    // left as the program started, "C"), the stack offset at every entry
    // (0: aligned) and the x87 precision (0: left as it is).
    std::string locale;
    int stackOffset = 0;
    int x87 = 0;
    // Given to the checks.
    int lifecycles = 0;      // random lifecycles a round; 0: the checks' own number
    std::string commaLocale; // empty: this platform's usual one
    // Each check in a process of its own with this time limit, in seconds;
    // or all in this one, for a debugger.
    int timeout = 60;
    bool inProcess = false;
    // The address space each check's process may take, in MiB; 0 for none.
    long long memory = 1024;
    // Reports written besides the lines; empty: none.
    std::string junit, json;
    // A worker of an isolated run (Windows): the steps from this one on, as
    // records on standard output; -1 for a run of its own.
    long long workerFrom = -1;
    // The handle of the pipe a worker writes its records to.
    long long workerChannel = -1;
};
int validateModule(const ValidateOptions& options);

// The exit code of a usage error found once the options are read: the
// option parser's own for a value it refuses.
constexpr int kUsageError = 105;

// Thrown where standard output takes no more: a command stops, since
// nobody would see what it goes on to print.
struct StandardOutputLost {};

// Messages of the commands, on stderr.
void complain(const std::string& message);
void warn(const std::string& message);

} // namespace drovel::cli
