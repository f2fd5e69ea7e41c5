// drovel-host run as a person runs it, in a child process, with its
// standard output and error caught in files of the test's own folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace drovel::test {

struct ProgramRun {
    int exitCode = -1;
    std::string out, err; // line ends as "\n", on every system
};

// Runs the drovel-host of this build with these arguments; its output goes
// to files in folder, which must exist.
ProgramRun runHostProgram(const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder);

} // namespace drovel::test
