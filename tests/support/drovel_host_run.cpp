/*
 * Runs the drovel-host program as a child process and collects its exit code and what it printed,
 * with a temporary folder and small file helpers for the tests. The child writes to files in the
 * test's folder, which are read back and removed once it has ended, so a long output cannot block
 * it as a full pipe would. Windows and POSIX each have their own runDrovelHost; the POSIX one uses
 * a pipe instead when the test wants to stop reading early.
 */
#include "support/drovel_host_run.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "host/paths/system_path.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/checks/process_start_windows.h"
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace drovel::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::random_device entropy;
    // create_directories accepts a folder that already exists, so it is the two random numbers
    // that keep tests running at once apart.
    path_ = fs::temp_directory_path() /
            ("drovel-test-" + std::to_string(entropy()) + "-" + std::to_string(entropy()));
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    // For the calls that take it, a failure is dropped here instead of thrown out of a destructor.
    std::error_code ignored;
    // A test may have left something read-only; the folder goes all the same.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
        // With nofollow the change stays off the target of a symbolic link, which may lie outside
        // the folder.
        fs::permissions(entry.path(), fs::perms::owner_all,
                        fs::perm_options::add | fs::perm_options::nofollow, ignored);
    }
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(paths::textOf(entry.path().filename()));
    }
    // directory_iterator promises no order; sorting lets a test compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::string drovelHostPath() {
    return DROVEL_HOST_FILE;
}

std::string fileText(const fs::path& path) {
    // Binary keeps the bytes as they are on disk, CR LF included. A file that cannot be opened
    // gives an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFileText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

#if defined(_WIN32)

namespace {

std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote, so \" becomes
        // \\\"; before other characters they stay as they are.
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows, so a trailing run is doubled or it would escape that quote.
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

// What the program printed as text: its line ends, CR LF on Windows, as \n.
std::string asText(const std::string& printed) {
    std::string text;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        // Only a CR directly before LF is dropped: "a\r\nb\r" becomes "a\nb\r".
        if (printed[i] != '\r' || i + 1 == printed.size() || printed[i + 1] != '\n') {
            text += printed[i];
        }
    }
    return text;
}

HANDLE inheritable(const fs::path& path, DWORD disposition) {
    // TRUE makes the handle inheritable, without which the child could not use it as its standard
    // output or error.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

HostRun runDrovelHost(const std::vector<std::string>& arguments, const TempFolder& folder,
                      const HostRunOptions& options) {
    const fs::path outPath = options.standardOutput.value_or(folder / ".drovel-host.out");
    const fs::path errPath = folder / ".drovel-host.err";
    std::string command = quoted(drovelHostPath());
    for (const std::string& argument : arguments) {
        command += " " + quoted(argument);
    }
    HostRun run;
    // A file the caller names must exist already; it is not emptied here, nor read back or removed
    // below.
    HANDLE out = inheritable(outPath, options.standardOutput ? OPEN_EXISTING : CREATE_ALWAYS);
    HANDLE err = inheritable(errPath, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // The arguments are UTF-8, as the program takes them: the wide call
    // hands them over whatever the code page.
    std::wstring line = paths::wideText(command);
    const std::wstring working = options.workingFolder ? options.workingFolder->wstring() : L"";
    // CreateProcessW may write into its command line, hence the mutable buffer.
    if (checks::startRetrying([&] {
            return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  options.workingFolder ? working.c_str() : nullptr, &startup,
                                  &process);
        })) {
        if (options.endWhen) {
            // Asks endWhen about every 5 ms until it says yes or the process ends by itself.
            while (WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
                if (options.endWhen()) {
                    TerminateProcess(process.hProcess, 1);
                    break;
                }
            }
        }
        // TerminateProcess only starts the ending, so the exit code is read after this wait.
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        run.err = "cannot start " + command + ": Windows error " + std::to_string(GetLastError());
    }
    // Closed before the files are removed: they were opened without delete sharing, so an open
    // handle would block that.
    CloseHandle(out);
    CloseHandle(err);
    if (!options.standardOutput) {
        run.out = asText(fileText(outPath));
        fs::remove(outPath);
    }
    run.err += asText(fileText(errPath));
    fs::remove(errPath);
    return run;
}

bool mayActAsRoot() {
    return false;
}

#else

HostRun runDrovelHost(const std::vector<std::string>& arguments, const TempFolder& folder,
                      const HostRunOptions& options) {
    const fs::path outPath = options.standardOutput.value_or(folder / ".drovel-host.out");
    const fs::path errPath = folder / ".drovel-host.err";
    const std::string program = drovelHostPath();
    // Borrows the characters of program and arguments, which outlive the call; execv needs the
    // null at the end and does not change the strings.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    HostRun run;
    int pipe[2] = {-1, -1};
    if (options.readThenStop && ::pipe(pipe) != 0) {
        run.err = "cannot make a pipe";
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The pipe goes before a named file, and a named file before the default one.
        const int out = options.readThenStop ? pipe[1]
                        : options.standardOutput
                            ? ::open(outPath.c_str(), O_WRONLY)
                            : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves by _exit, so it neither runs the test's exit handlers nor flushes its
        // copied buffers. 126 tells a failed set-up, 127 a failed exec.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(126);
        }
        // Descriptor 1 is already a copy. A read end left open in the child would keep it from
        // getting SIGPIPE once the test stops reading.
        if (options.readThenStop) {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
        if (options.closedStandardOutput) {
            ::close(1);
        }
        // Comes after the opens, so relative output paths still count from the test's own folder.
        if (options.workingFolder && ::chdir(options.workingFolder->c_str()) != 0) {
            ::_exit(126);
        }
        for (const auto& [name, value] : options.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // The test's own disposition of SIGPIPE is not the user's.
        std::signal(SIGPIPE, SIG_DFL);
        // Soft and hard limit alike, so an unprivileged program cannot raise it again. It holds
        // for the output files too.
        if (options.fileSizeLimit) {
            const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                               static_cast<rlim_t>(*options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // While the test holds a write end itself, read would never report the end of the output.
    if (options.readThenStop) {
        ::close(pipe[1]);
        char buffer[4096];
        while (run.out.size() < *options.readThenStop) {
            // Asks for no more than is missing: for 5000 bytes, at most 4096 and then at most 904
            // after a full first read.
            const ssize_t length = ::read(
                pipe[0], buffer, std::min(sizeof buffer, *options.readThenStop - run.out.size()));
            if (length <= 0) break;
            run.out.append(buffer, static_cast<std::size_t>(length));
        }
        // The check on child matters: after a failed fork it is -1, and kill(-1) signals every
        // process the user may signal.
        if (options.stopSignal != 0 && child > 0) {
            ::kill(child, options.stopSignal);
        }
        ::close(pipe[0]);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        run.err = "cannot run " + program;
        return run;
    }
    // A death by signal is told as a shell tells it: SIGPIPE, 13, gives 141.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!options.standardOutput && !options.readThenStop) {
        run.out = fileText(outPath);
        fs::remove(outPath);
    }
    run.err = fileText(errPath);
    fs::remove(errPath);
    return run;
}

bool mayActAsRoot() {
    // The effective user is the one that counts for file access, and root is not held back by
    // permission bits.
    return ::geteuid() == 0;
}

#endif

} // namespace drovel::test
