// Paths as the program holds them (UTF-8 text, on every system) and as the
// system takes them. On Windows the system's calls take UTF-16: a name is
// converted at the call, with the \\?\ form for one too long for the plain
// form (260 characters), so that every folder a scene can be read from can
// take its results. Every open, test and rename of a file by name on the
// host side goes through these.
#pragma once

#include <filesystem>
#include <string>

namespace drovel::paths {

// The path for std::filesystem and the streams: from UTF-8, whatever the
// code page (the plain conversion of std::filesystem::path takes a string
// in the C library's code page on Windows).
std::filesystem::path pathOf(const std::string& text);
// The same, in the form that opens a file however long its path is: for
// the streams, which hand it to the system as it is (std::filesystem takes
// the \\?\ form apart as if it were a plain path).
std::filesystem::path openable(const std::string& text);
// The path's text, in UTF-8.
std::string textOf(const std::filesystem::path& path);

// What a path names, links followed. std::filesystem asks the C runtime,
// which on Windows takes no path longer than 260 characters.
enum class Kind { Missing, Folder, Regular, Other };
// Missing, with the system's reason, also when it cannot be looked at.
Kind kindOf(const std::string& path, std::string& reason);

// Why the file cannot be read: the system's reason ("No such file or
// directory", a lock held by another program), for "cannot read PATH: ...".
std::string readFailure(const std::string& path);

#if defined(_WIN32)
// UTF-8 and UTF-16, each the other's: a byte that is no UTF-8 becomes
// U+FFFD, an unpaired surrogate the same.
std::wstring wideText(const std::string& text);
std::string narrowText(const std::wstring& text);
// The name for a call of the system: the wide text, or its \\?\ form
// (the full path, its dots resolved) when the full path is too long for
// the plain one. A device (\\.\ or a name such as NUL) stays as it is.
std::wstring widePath(const std::string& text);
// The full path, its dots resolved, in the same form.
std::wstring wideFullPath(const std::string& text);
// The full path of a wide name, its dots resolved, in the plain form; the
// name as it is when the system cannot tell.
std::wstring fullPath(const std::wstring& path);
// This program's own file; empty when the system cannot tell.
std::wstring thisProgram();
// The system's message for an error code, in UTF-8, without its end.
std::string windowsMessage(unsigned long code);
#endif

} // namespace drovel::paths
