// The result-file writer on Windows: the C runtime's descriptors, the names
// that are devices in every folder, and links resolved by the system.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "host/output_file/output_file.h"
#include "host/output_file/output_file_system.h"

namespace drovel::output_file {

namespace system {

namespace fs = std::filesystem;

int openTemporary(const std::string& path, bool) {
    return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}
int openTarget(const std::string& path, bool create) {
    return create ? _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE)
                  : _open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}
long writeSome(int descriptor, const char* data, std::size_t size) {
    return _write(descriptor, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
int truncateTo(int descriptor, long long size) {
    return _chsize_s(descriptor, size) == 0 ? 0 : -1;
}
int syncToDisk(int descriptor) {
    return _commit(descriptor);
}
int closeDescriptor(int descriptor) {
    return _close(descriptor);
}
std::FILE* openStream(int descriptor, const char* mode) {
    return _fdopen(descriptor, mode);
}
int reserveSpace(int, long long) {
    return 0;
}

std::string windowsMessage(DWORD code) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = text != nullptr ? text : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "Windows error " + std::to_string(code) : message;
}

// NUL, CON, COM1 and the other names that are devices in any folder and
// with any extension, and paths into the device space (\\.\pipe\x).
bool isDeviceName(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        return true;
    }
    std::string name = fs::path(path).filename().string();
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) {
        name.pop_back();
    }
    for (char& c : name) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONIN$" ||
        name == "CONOUT$") {
        return true;
    }
    return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string fullPath(const std::string& path) {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return length == 0 || length >= sizeof buffer ? path : std::string(buffer, length);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The file an existing path leads to, through symbolic links (Windows' own,
// and under Wine those of the Unix system beneath); the path itself when
// no link leads elsewhere or it cannot be told.
std::string finalPath(const std::string& path) {
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return path;
    }
    char buffer[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(handle, buffer, sizeof buffer,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= sizeof buffer) {
        return path;
    }
    std::string resolved(buffer, length);
    if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) {
        resolved = "\\\\" + resolved.substr(8);
    } else if (resolved.rfind("\\\\?\\", 0) == 0) {
        resolved = resolved.substr(4);
    }
    return sameIgnoringCase(resolved, fullPath(path)) ? path : resolved;
}

std::string temporaryFolder() {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    return error ? std::string(".") : folder.string();
}

bool folderTakesRenames(const std::string&) {
    return true;
}

// A temporary file that is still open cannot be removed on Windows: one
// left by a process that was ended is removed by no one but its user.
void rememberTemporary(const std::string&) {}
void forgetTemporary(const std::string&) {}

namespace {

bool fileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    return known;
}

} // namespace

bool regularFileIdentity(const std::string& path, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (isDeviceName(path) || !fileInformation(path, information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    identity = {information.dwVolumeSerialNumber,
                (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                    information.nFileIndexLow};
    return true;
}

bool namesSomethingElse(const std::string& path) {
    return isDeviceName(path) || isFolder(path);
}

bool sameName(const std::string& first, const std::string& second) {
    return sameIgnoringCase(first, second);
}

int descriptorOf(std::FILE* file) {
    return _fileno(file);
}

int binaryStandardOutput() {
    std::fflush(stdout);
    return _setmode(_fileno(stdout), _O_BINARY);
}

void restoreStandardOutput(int mode) {
    std::fflush(stdout);
    _setmode(_fileno(stdout), mode);
}

TargetFacts examineTarget(const std::string& path) {
    TargetFacts facts;
    facts.target = path;
    if (isDeviceName(path)) {
        facts.kind = TargetFacts::Kind::Device;
        return facts;
    }
    facts.target = finalPath(path);
    const DWORD attributes = GetFileAttributesA(facts.target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            facts.failure = windowsMessage(error);
        }
        return facts; // a new file
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        facts.kind = TargetFacts::Kind::Folder;
        return facts;
    }
    facts.kind = TargetFacts::Kind::Regular;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        facts.refusal = "it is read-only";
        return facts;
    }
    facts.mode = attributes;
    HANDLE handle =
        CreateFileA(facts.target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        facts.manyLinks =
            GetFileInformationByHandle(handle, &information) && information.nNumberOfLinks > 1;
        CloseHandle(handle);
    }
    return facts;
}

bool folderIsImmutable(const std::string&) {
    return false;
}

// A file's owner, group and mode are the folder's to give on Windows.
int giveOwner(int, long long, long long) {
    return 0;
}

bool copyExtendedAttributes(const std::string&, int) {
    return true;
}

int giveMode(int, unsigned) {
    return 0;
}

void giveAttributes(const std::string& path, unsigned attributes) {
    // The read-only attribute is refused before; the others a user sets
    // (hidden, archive) stay with the file.
    SetFileAttributesA(path.c_str(),
                       attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
}

std::string renameOver(const std::string& from, const std::string& to) {
    if (!MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return windowsMessage(GetLastError());
    }
    return {};
}

// No signal ends a run in the middle of a write on Windows.
void rememberNote(const std::string&) {}
void forgetNote(const std::string&) {}
void holdEndingSignals() {}
void releaseEndingSignals() {}

long long processId() {
    return static_cast<long long>(GetCurrentProcessId());
}

int lockForWriting(int descriptor) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    OVERLAPPED whole{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
        return 0;
    }
    if (GetLastError() == ERROR_LOCK_VIOLATION) {
        errno = EAGAIN;
        return -1;
    }
    return 0; // a file system without locks: written as before
}

void unlock(int descriptor) {
    OVERLAPPED whole{};
    UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), 0, MAXDWORD, MAXDWORD,
                 &whole);
}

long long sizeOf(int descriptor) {
    return _filelengthi64(descriptor);
}

long long freeSpace(int) {
    return -1;
}

int seekTo(int descriptor, long long offset) {
    return _lseeki64(descriptor, offset, SEEK_SET) < 0 ? -1 : 0;
}

int openToRead(const std::string& path) {
    return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::string renameAsNew(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    const DWORD error = GetLastError();
    std::string why = windowsMessage(error);
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : 0;
    return why;
}

} // namespace system

} // namespace drovel::output_file
