// What the program does first that differs between systems: its arguments
// as UTF-8 text, and the console it writes to.
#pragma once

#include <string>
#include <vector>

namespace drovel::cli {

#if defined(_WIN32)
// The command line as the user typed it, each argument in UTF-8: the
// arguments main is given are in the ANSI code page, which turns every
// other letter into '?'.
std::vector<std::string> programArguments(int argc, char** argv);
// What is written to a console reaches it as UTF-16, so that names show as
// they are; a file or a pipe takes the bytes as they are. Ctrl-C, Ctrl-Break and the console's closing end the process
// with STATUS_CONTROL_C_EXIT, after its temporary files are removed.
void startOnConsole();
#else
inline std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
inline void startOnConsole() {}
#endif

} // namespace drovel::cli
