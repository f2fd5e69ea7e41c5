#include "host/cli/session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "host/cli/commands.h"
#include "host/cli/terminal_text.h"
#include "host/output_file/output_file.h"
#include "host/simulator/scene_file.h"

namespace drovel::cli {

void complain(const std::string& message) {
    std::fprintf(stderr, "drovel-host: %s\n", terminalText(message).c_str());
}

void warn(const std::string& message) {
    std::fprintf(stderr, "drovel-host: warning: %s\n", terminalText(message).c_str());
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

bool resultsStandApart(const std::vector<NamedPath>& inputs,
                       const std::vector<NamedPath>& results) {
    for (std::size_t i = 0; i < results.size(); ++i) {
        const NamedPath& result = results[i];
        if (result.path.empty()) {
            continue;
        }
        std::string clash;
        for (const NamedPath& input : inputs) {
            if (clash.empty() && !input.path.empty() &&
                output_file::namesSameFile(result.path, input.path)) {
                clash = "it is " + input.role;
            }
        }
        for (std::size_t j = 0; j < i && clash.empty(); ++j) {
            if (!results[j].path.empty() &&
                output_file::namesSameFile(result.path, results[j].path)) {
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
    std::printf("wrote %s\n", terminalText(path).c_str());
    return true;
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
