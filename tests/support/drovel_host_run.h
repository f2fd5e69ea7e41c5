// The real drovel-host program, run as a user runs it, for the tests whose
// outcome is an exit code and a message; and a folder of the test's own for
// the files it works on.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drovel::test {

// A new folder in the system's temporary folder, removed with everything in
// it when the test ends (builds of every preset may run at once).
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// The exit codes CLI11 gives for an option whose value its check refused,
// and for an option given with one it excludes.
constexpr int kRefusedOption = 105;
constexpr int kExcludedOption = 108;

struct HostRun {
    int exitCode = -1; // a crash gives neither 0 nor 1
    std::string out;   // empty when standard output went elsewhere
    std::string err;
};

struct HostRunOptions {
    // Standard output to this file (a device node of the test's folder,
    // say) instead of one the run reads back.
    std::optional<std::filesystem::path> standardOutput;
    // Linux only: the largest file the program may write, in bytes.
    std::optional<long long> fileSizeLimit;
    // Linux only: standard output is a pipe that the test reads until it
    // has this many bytes (or the program ends); then it sends the signal,
    // if any, and closes its end, as `| head -c N` does.
    std::optional<std::size_t> readThenStop;
    int stopSignal = 0;
    // Linux only: the program starts with its standard output closed.
    bool closedStandardOutput = false;
    // Linux only: variables set in the program's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // The folder the program starts in (else the test's own).
    std::optional<std::filesystem::path> workingFolder;
    // Windows only: asked every few milliseconds while the program runs;
    // once it says yes, the program is ended as taskkill /f ends it
    // (TerminateProcess, with no handler run) and the run's exit code is
    // the one given to it, 1.
    std::function<bool()> endWhen;
};

// Runs drovel-host with these arguments, its standard output and error in
// files of folder, and waits for it.
HostRun runDrovelHost(const std::vector<std::string>& arguments, const TempFolder& folder,
                      const HostRunOptions& options = {});

// The drovel-host program of this build.
std::string drovelHostPath();

// The whole file, bytes as they are; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);
void writeFileText(const std::filesystem::path& path, const std::string& text);

// Whether this process may make device nodes and give files away (root on
// Linux); never on Windows.
bool mayActAsRoot();

} // namespace drovel::test
