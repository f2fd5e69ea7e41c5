/*
 * Turns the program's UTF-8 path text into what the system's calls take, and asks the system what
 * a path names or why it cannot be read. On Windows the path functions build on systemForm, which
 * widens the text, measures its full path and adds the long prefix only when needed; failures come
 * back as text through windowsMessage. Elsewhere the text passes unchanged to std::filesystem and
 * the C library. The functions share no state, so they need no order of calls.
 */
#include "host/paths/system_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace drovel::paths {

namespace fs = std::filesystem;

#if defined(_WIN32)

// The first call only measures and the second fills. Because the size is passed explicitly, no
// terminating null is counted: the two bytes C3 A9 give one wide character. Empty text returns
// early, since the system call treats a size of zero as an error.
std::wstring wideText(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrowText(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

namespace {

bool startsWith(const std::wstring& text, const wchar_t* start) {
    return text.rfind(start, 0) == 0;
}

// The plain form's limit, less the room a folder keeps for a file's 8.3
// name (CreateDirectory's own limit is 248).
constexpr std::size_t kPlainLimit = MAX_PATH - 12;

} // namespace

// On success the system returns the length without the terminator, but when the buffer is too
// small it returns the size needed with it. So only a length below the buffer size is a result:
// for a path of 300 characters the first call returns 301, the buffer grows to 302, and the second
// returns 300.
std::wstring fullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length + 1);
    }
}

std::wstring thisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L"";
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Unlike GetFullPathNameW, this call does not tell the size needed: it cuts the name and
        // returns the buffer size. The buffer therefore doubles, 260 to 520 and so on, until the
        // name fits.
        path.resize(path.size() * 2);
    }
}

namespace {

// The path as given (or, when full is set, its full form) while that is
// short enough for the plain form, else its \\?\ form.
std::wstring systemForm(const std::string& text, bool full) {
    const std::wstring wide = wideText(text);
    if (startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\") || wide.empty()) {
        return wide;
    }
    // The full path is what gets measured, as a short relative name can still lead to a long path
    // from a deep current folder.
    const std::wstring whole = fullPath(wide);
    // A device name in any folder (NUL, aux.csv) is the device's own path.
    if (startsWith(whole, L"\\\\.\\") || startsWith(whole, L"\\\\?\\")) {
        return wide;
    }
    // The limit is 260 - 12 = 248, so a full path of 247 characters stays plain and one of 248
    // takes the prefix.
    if (whole.size() < kPlainLimit) {
        return full ? whole : wide;
    }
    // A share loses its two leading backslashes: \\server\share\a becomes \\?\UNC\server\share\a,
    // while C:\a becomes \\?\C:\a.
    return startsWith(whole, L"\\\\") ? L"\\\\?\\UNC\\" + whole.substr(2) : L"\\\\?\\" + whole;
}

} // namespace

std::wstring widePath(const std::string& text) {
    return systemForm(text, false);
}

std::wstring wideFullPath(const std::string& text) {
    return systemForm(text, true);
}

std::string windowsMessage(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast; LocalFree
    // releases it and accepts the null left by a failure. Inserts are ignored because no arguments
    // are passed for them.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = text != nullptr ? narrowText(text) : "";
    LocalFree(text);
    // Line end and full stop go, so that callers can put the message inside a sentence of their
    // own.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "Windows error " + std::to_string(code) : message;
}

fs::path pathOf(const std::string& text) {
    return fs::path(wideText(text));
}

fs::path openable(const std::string& text) {
    return fs::path(widePath(text));
}

std::string textOf(const fs::path& path) {
    return narrowText(path.native());
}

Kind kindOf(const std::string& path, std::string& reason) {
    const std::wstring wide = widePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = windowsMessage(GetLastError());
        return Kind::Missing;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Kind::Folder;
    }
    // Access 0 asks for neither reading nor writing, and sharing everything keeps this brief
    // handle from blocking other programs. The handle is needed because attributes alone do not
    // tell a disk file from a pipe or a console.
    HANDLE file =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = windowsMessage(GetLastError());
        return Kind::Missing;
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? Kind::Regular : Kind::Other;
}

// Opens the file again just to get the error, so the answer describes the moment of this call.
// Backup semantics let a folder open too, which then gets the general text at the end.
std::string readFailure(const std::string& path) {
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return windowsMessage(GetLastError());
    }
    CloseHandle(file);
    return "it cannot be read";
}

#else

fs::path pathOf(const std::string& text) {
    return fs::path(text);
}

fs::path openable(const std::string& text) {
    return fs::path(text);
}

std::string textOf(const fs::path& path) {
    return path.string();
}

Kind kindOf(const std::string& path, std::string& reason) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
        reason = error.message();
        return Kind::Missing;
    }
    return fs::is_directory(status)      ? Kind::Folder
           : fs::is_regular_file(status) ? Kind::Regular
                                         : Kind::Other;
}

std::string readFailure(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    std::fclose(file);
    return "it cannot be read";
}

#endif

} // namespace drovel::paths
