// Result files of the simulator (saved scenes, CSV, plots), written as they
// are made and put in place only when whole.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace drovel::host {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One result file. Text is written as it comes, so nothing is kept whole in
// memory; the target only changes at commit. A file that is destroyed
// without commit leaves the target as it was. Every failure throws
// FileError with the path and the reason.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view text);
    // Everything written is in the target; the file can take no more.
    void commit();

    const std::string& path() const { return path_; }

private:
    void fail(const std::string& why) const;

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
};

// Writes content as one result file.
void writeWholeFile(const std::string& path, std::string_view content);

// The whole file, bytes as they are. Throws FileError.
std::string readWholeFile(const std::string& path);

} // namespace drovel::host
