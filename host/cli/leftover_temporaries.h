// The temporary files of result files that a process left behind when it
// ended before its work was done. The result-file writer names each one
// ".<target's name>.drovel-host-<pid>-<random>", beside the target or, when
// that folder takes no new file, in the system's temporary folder: the pid
// tells which process made it, so another run's files are never touched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace drovel::cli {

// Whether name (a file name alone) is one that process pid gave to a
// temporary file of the target named targetName. Any beginning of the
// target's name counts, as the writer may cut a long one to fit the folder.
bool isTemporaryName(std::string_view name, std::string_view targetName, unsigned long long pid);

// Removes from folder the regular files whose names are pid's temporaries
// of targetName; nothing else (no folder, no link, no other process's).
void removeTemporariesIn(const std::filesystem::path& folder, std::string_view targetName,
                         unsigned long long pid);

// For each result path of a command that process pid ran: the file it leads
// to (links followed, as the writer follows them), whose folder and the
// system's temporary folder lose pid's temporaries of it. Standard output
// ("-"), devices and FIFOs, which are written directly, have none.
void removeLeftTemporaries(const std::vector<std::string>& resultPaths, unsigned long long pid);

} // namespace drovel::cli
