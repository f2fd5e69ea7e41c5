/*
 * Finds and deletes the temporary files one process left for its results. Each result path is
 * resolved to its target, then two folders are scanned for names that carry both that target's
 * name and the pid. Deletion is best effort: no outcome is returned to the caller.
 */
#include "host/cli/leftover_temporaries.h"

#include <system_error>

#include "host/output_file/output_file_system.h"

namespace drovel::cli {

namespace fs = std::filesystem;

namespace {

// Windows compares file names without regard to case.
bool sameName(std::string_view a, std::string_view b) {
#if defined(_WIN32)
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
#else
    return a == b;
#endif
}

} // namespace

bool isTemporaryName(std::string_view name, std::string_view targetName, unsigned long long pid) {
    if (name.size() < 2 || name.front() != '.' || targetName.empty()) {
        return false;
    }
    // The closing dash keeps pid 4 from matching the files of pid 42.
    const std::string marker = ".drovel-host-" + std::to_string(pid) + "-";
    // The target's name may itself hold the marker: each place it stands is
    // tried as the end of the name.
    for (std::size_t at = name.find(marker, 2); at != std::string_view::npos;
         at = name.find(marker, at + 1)) {
        const std::string_view cut = name.substr(1, at - 1);
        const bool random = at + marker.size() < name.size();
        if (random && cut.size() <= targetName.size() &&
            sameName(cut, targetName.substr(0, cut.size()))) {
            return true;
        }
    }
    return false;
}

void removeTemporariesIn(const fs::path& folder, std::string_view targetName,
                         unsigned long long pid) {
    std::error_code error;
    // Gathered first and removed afterwards, since it is unspecified whether an iterator notices
    // changes to the folder it is walking.
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code kind;
        // is_regular_file follows links, so a link to a regular file passes it and needs the
        // second test.
        if (entry.is_regular_file(kind) && !entry.is_symlink(kind) &&
            isTemporaryName(entry.path().filename().string(), targetName, pid)) {
            found.push_back(entry.path());
        }
    }
    for (const fs::path& file : found) {
        fs::remove(file, error);
    }
}

void removeLeftTemporaries(const std::vector<std::string>& resultPaths, unsigned long long pid) {
    using output_file::system::TargetFacts;
    for (const std::string& path : resultPaths) {
        if (path.empty() || path == "-") {
            continue;
        }
        const TargetFacts facts = output_file::system::examineTarget(path);
        // A missing target still counts: its temporary may exist before the result ever does.
        if (facts.kind != TargetFacts::Kind::Missing && facts.kind != TargetFacts::Kind::Regular) {
            continue;
        }
        const fs::path target(facts.target.empty() ? path : facts.target);
        const std::string name = target.filename().string();
        const std::string folder = output_file::system::folderOf(target.string());
        // A bare file name has no folder part, and an empty path cannot be iterated.
        removeTemporariesIn(folder.empty() ? fs::path(".") : fs::path(folder), name, pid);
        removeTemporariesIn(output_file::system::temporaryFolder(), name, pid);
    }
}

} // namespace drovel::cli
