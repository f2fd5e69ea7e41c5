/*
 * Saves go to a randomly tagged sibling file, which is renamed over the target only once it has
 * been written and closed, so until then the target keeps its old bytes. Reads gather the whole
 * stream in memory. Failures in both surface as FileError.
 */
#include "host/atomic_file.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace drovel::host {

namespace {

namespace fs = std::filesystem;

// Beside the target, so that the rename stays within one file system; a
// random part keeps two saves of one file from sharing it.
fs::path temporaryBeside(const fs::path& target) {
    std::random_device entropy;
    const unsigned tag = entropy();
    return target.parent_path() /
           ("." + target.filename().string() + ".tmp-" + std::to_string(tag));
}

} // namespace

void writeFileAtomically(const std::string& path, std::string_view content) {
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    std::error_code probe;
    // A bare name such as "a.txt" has an empty parent path, meaning the current folder, and skips
    // this test.
    if (!folder.empty() && !fs::is_directory(folder, probe)) {
        throw FileError("cannot write " + path + ": there is no folder " + folder.string());
    }
    const fs::path temporary = temporaryBeside(target);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw FileError("cannot write " + path + ": cannot create " + temporary.string());
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes what is still buffered, so a full disk may show only here; hence the
        // test comes after it.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw FileError("cannot write " + path + ": writing " + temporary.string() +
                            " failed");
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw FileError("cannot write " + path + ": " + error.message());
    }
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) {
        throw FileError("cannot read " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file sets failbit on content, not badbit on in, so it comes back as an empty
    // string.
    if (in.bad()) {
        throw FileError("cannot read " + path);
    }
    return content.str();
}

} // namespace drovel::host
