// Files that are either written whole or left as they were.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace drovel::host {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes content to a temporary file in path's folder and renames it over
// path. On any failure the temporary file is removed, path is untouched, and
// FileError says what went wrong.
void writeFileAtomically(const std::string& path, std::string_view content);

// The whole file, bytes as they are. Throws FileError.
std::string readWholeFile(const std::string& path);

} // namespace drovel::host
