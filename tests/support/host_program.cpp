/*
 * Runs the host program once with its two output streams sent to files in the given folder, then
 * reads both files back as text with the exit code. The platform's own run function starts the
 * child and returns only when it has ended or could not be started, so the files are complete when
 * textOf reads them. The files stay in the folder, and a later run there overwrites them.
 */
#include "support/host_program.h"

#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace drovel::test {

namespace {

// What a file holds, with a Windows program's "\r\n" as "\n".
std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bounds check comes before the look at the next character, so a carriage return that
        // ends the file is kept, as is one without a newline after it.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

#if defined(_WIN32)

HANDLE inheritableFile(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS empties the file left by an earlier run in the same folder.
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

int run(const std::vector<std::string>& arguments, const std::filesystem::path& out,
        const std::filesystem::path& err) {
    // The tests' arguments hold no quotes, so quoting each is enough.
    std::string commandLine = "\"" DROVEL_HOST_PROGRAM "\"";
    for (const std::string& argument : arguments) {
        commandLine += " \"" + argument + "\"";
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritableFile(out);
    startup.hStdError = inheritableFile(err);
    PROCESS_INFORMATION process{};
    // Stays -1 when the process cannot be started, which matches what the other platform's version
    // returns.
    DWORD code = static_cast<DWORD>(-1);
    if (CreateProcessA(DROVEL_HOST_PROGRAM, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // These are the test's own handles, closed whether or not the process started; the child had
    // inherited its own.
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    return static_cast<int>(code);
}

#else

int run(const std::vector<std::string>& arguments, const std::filesystem::path& out,
        const std::filesystem::path& err) {
    // The strings are copied because argv needs writable pointers. All words must be in place
    // before the first pointer is taken, since growing the vector could move them.
    std::vector<std::string> words{DROVEL_HOST_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child carries out these opens on descriptors 1 and 2 before the program starts, so the
    // test's own output is not redirected.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    // A program ended by a signal gives -1 too, the same as one that never started; the signal
    // number is not passed on.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

#endif

} // namespace

ProgramRun runHostProgram(const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder) {
    // The names are fixed, so runs that overlap in time need separate folders.
    const std::filesystem::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    ProgramRun result;
    result.exitCode = run(arguments, out, err);
    result.out = textOf(out);
    result.err = textOf(err);
    return result;
}

} // namespace drovel::test
