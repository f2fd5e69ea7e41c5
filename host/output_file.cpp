/*
 * Writes a result file through a temporary one beside it, and reads whole files back. The
 * constructor opens the temporary file, write appends to it, and commit flushes, closes and
 * renames it over the target. A non-null stream marks an uncommitted file: commit clears it, after
 * which write and a second commit throw and the destructor has nothing to remove.
 */
#include "host/output_file.h"

#include <cerrno>
#include <cstring>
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

OutputFile::OutputFile(const std::string& path) : path_(path) {
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    std::error_code probe;
    // A bare name such as "plot.csv" has an empty parent, meaning the current folder, so there is
    // nothing to check.
    if (!folder.empty() && !fs::is_directory(folder, probe)) {
        fail("there is no folder " + folder.string());
    }
    temporary_ = temporaryBeside(target).string();
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (file_ == nullptr) {
        fail("cannot create " + temporary_ + ": " + std::strerror(errno));
    }
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void OutputFile::fail(const std::string& why) const {
    throw FileError("cannot write " + path_ + ": " + why);
}

void OutputFile::write(std::string_view text) {
    if (file_ == nullptr) {
        fail("the file is already closed");
    }
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        fail(std::strerror(errno));
    }
}

void OutputFile::commit() {
    if (file_ == nullptr) {
        fail("the file is already closed");
    }
    // Written text may still sit in the stdio buffer, so a full disk can first show here, before
    // the target is touched.
    const bool flushed = std::fflush(file_) == 0;
    // fclose can change errno, so the flush's reason is kept first.
    const int flushError = errno;
    const bool closed = std::fclose(file_) == 0;
    // Cleared before anything below can throw, or the destructor would close the stream a second
    // time.
    file_ = nullptr;
    std::error_code error;
    if (!flushed || !closed) {
        fs::remove(temporary_, error);
        fail(std::strerror(flushed ? errno : flushError));
    }
    fs::rename(temporary_, path_, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        fail(error.message());
    }
}

void writeWholeFile(const std::string& path, std::string_view content) {
    OutputFile file(path);
    file.write(content);
    file.commit();
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) {
        throw FileError("cannot read " + path);
    }
    std::ostringstream content;
    // An empty file sets the fail bit on content, not on in, so it comes back as an empty string.
    content << in.rdbuf();
    if (in.bad()) {
        throw FileError("cannot read " + path);
    }
    return content.str();
}

} // namespace drovel::host
