#include "host/cli/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "host/cli/commands.h"
#include "host/cli/terminal_text.h"
#include "host/output_file/output_file.h"
#include "host/simulator/scene_file.h"

namespace drovel::cli {

void complain(const std::string& message) {
    // A message is one line: a path or a name in it breaks none.
    std::fprintf(stderr, "drovel-host: %s\n", terminalLine(message).c_str());
}

void warn(const std::string& message) {
    std::fprintf(stderr, "drovel-host: warning: %s\n", terminalLine(message).c_str());
}

Session openSession(const std::string& modulePath, const std::string& scenePath) {
    Session session;
    std::string error;
    auto module = testhost::ModuleLibrary::open(modulePath, error);
    if (!module) {
        complain(error);
        return session;
    }
    try {
        simulator::SceneFile scene = simulator::readSceneFile(scenePath);
        session.simulator = std::make_unique<simulator::Simulator>(*module, std::move(scene));
    } catch (const simulator::SceneError& fault) {
        complain(fault.what());
        return session;
    } catch (const simulator::SimulatorError& fault) {
        complain(fault.what());
        return session;
    }
    session.module = std::move(module);
    return session;
}

void tellWarnings(const simulator::Simulator& simulator) {
    for (const std::string& warning : simulator.warnings()) {
        warn(warning);
    }
}

namespace {

// A FIFO is written as the text comes and never replaced, so namesSameFile
// takes it for no file; but a FIFO read as the scene and written as a
// result, or written as two results, would take both at once, or wait
// forever for a reader.
bool isFifo(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_fifo(std::filesystem::path(path), error);
}

// std::filesystem::equivalent takes no FIFO; there are none on Windows.
bool oneFifo(const std::string& first, const std::string& second) {
#if defined(_WIN32)
    (void)first;
    (void)second;
    return false;
#else
    struct stat one = {};
    struct stat other = {};
    return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 &&
           S_ISFIFO(one.st_mode) && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
#endif
}

bool namesOneFile(const std::string& first, const std::string& second) {
    return output_file::namesSameFile(first, second) || oneFifo(first, second);
}

} // namespace

bool resultsStandApart(const std::vector<NamedPath>& inputs,
                       const std::vector<NamedPath>& results) {
    for (std::size_t i = 0; i < results.size(); ++i) {
        const NamedPath& result = results[i];
        if (result.path.empty()) {
            continue;
        }
        std::string clash;
        for (const NamedPath& input : inputs) {
            if (!clash.empty() || input.path.empty() || !namesOneFile(result.path, input.path)) {
                continue;
            }
            if (input.savedBy != result.role) {
                clash = "it is " + input.role;
            } else if (isFifo(input.path)) {
                // What was read from it is gone: writing it back would wait
                // for a reader that never comes.
                clash =
                    "it is " + input.role + ", a FIFO, which can be read once and not written back";
            }
        }
        for (std::size_t j = 0; j < i && clash.empty(); ++j) {
            if (!results[j].path.empty() && namesOneFile(result.path, results[j].path)) {
                clash = results[j].role + " writes that file too";
            }
        }
        if (!clash.empty()) {
            complain("cannot write " + result.path + " (" + result.role + "): " + clash);
            return false;
        }
    }
    return true;
}

bool writeOutput(const std::string& path, const std::string& content) {
    try {
        output_file::writeWholeFile(path, content);
    } catch (const output_file::FileError& fault) {
        complain(fault.what());
        return false;
    }
    tellWritten(path);
    return true;
}

namespace {

std::FILE* reportStream = nullptr;

} // namespace

bool oneOnStandardOutput(const std::vector<NamedPath>& results) {
    const NamedPath* first = nullptr;
    for (const NamedPath& result : results) {
        if (result.path != "-") {
            continue;
        }
        if (first != nullptr) {
            // Told as the option parser tells a value it refuses.
            std::fprintf(stderr,
                         "%s: standard output (-) takes %s already: give one of them a file\n"
                         "Run with --help for more information.\n",
                         result.role.c_str(), first->role.c_str());
            return false;
        }
        first = &result;
    }
    return true;
}

int refusedResults(const std::vector<NamedPath>& results, const std::string& module,
                   const std::string& scene) {
    if (!oneOnStandardOutput(results)) {
        return kUsageError;
    }
    if (!resultsStandApart(
            {{"the module being run", module}, {"the scene being read", scene, "--save"}},
            results)) {
        return 1;
    }
    return 0;
}

std::FILE* report() {
    return reportStream != nullptr ? reportStream : stdout;
}

bool reportBeside(const std::vector<NamedPath>& results) {
    const bool toStandardOutput = std::any_of(
        results.begin(), results.end(), [](const NamedPath& result) { return result.path == "-"; });
    reportStream = toStandardOutput ? stderr : stdout;
    return toStandardOutput;
}

void tellWritten(const std::string& path) {
    std::fprintf(report(), "wrote %s\n", terminalLine(path).c_str());
}

namespace {

// Why standard output first failed. The C library reports it once: the
// flush that fails drops what it held, and later flushes succeed.
int standardOutputError = 0;

bool flushStandardOutput() {
    // A failed write that the stream noted before this flush left its
    // reason in errno.
    const int earlier = errno;
    errno = 0;
    if (std::fflush(stdout) != 0 && standardOutputError == 0) {
        standardOutputError = errno != 0 ? errno : EIO;
    }
    if (std::ferror(stdout) != 0 && standardOutputError == 0) {
        standardOutputError = earlier != 0 ? earlier : EIO;
    }
    return std::ferror(stdout) == 0;
}

} // namespace

bool standardOutputFailed() {
    return !flushStandardOutput();
}

int finishStandardOutput(int exitCode) {
    bool reached = flushStandardOutput();
    // The option parser prints its help and version through std::cout.
    errno = 0;
    std::cout.flush();
    const int streamError = std::cout.good() ? 0 : errno;
    reached = flushStandardOutput() && reached && std::cout.good();
    if (reached) {
        return exitCode;
    }
    if (standardOutputError == 0) {
        standardOutputError = streamError;
    }
    complain(std::string("cannot write standard output: some of the output was lost: ") +
             std::strerror(standardOutputError != 0 ? standardOutputError : EIO));
    return 1;
}

} // namespace drovel::cli
