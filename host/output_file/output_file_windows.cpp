// The result-file writer on Windows: the system's wide calls (UTF-16 names,
// the \\?\ form for long ones) under the C runtime's descriptors, the names
// that are devices in every folder, and links resolved by the system.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "host/output_file/output_file.h"
#include "host/output_file/output_file_system.h"
#include "host/paths/system_path.h"

namespace drovel::output_file {

namespace system {

namespace fs = std::filesystem;
using paths::narrowText;
using paths::widePath;
using paths::wideText;
using paths::windowsMessage;

namespace {

// The errno of the C runtime's own calls for what CreateFile tells.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    default: return EINVAL;
    }
}

// A descriptor of the C runtime for the handle, or -1 with errno set (the
// handle closed).
int descriptorFor(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return descriptor;
}

bool deleteOnClose(HANDLE handle, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

} // namespace

// The temporary file is removed when its last handle closes until it is
// kept (keepTemporary): a process ended by TerminateProcess (taskkill /f),
// where no handler runs, leaves nothing behind.
int openTemporary(const std::string& path, bool) {
    HANDLE handle = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE && !deleteOnClose(handle, true)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        DeleteFileW(widePath(path).c_str());
        SetLastError(error);
        handle = INVALID_HANDLE_VALUE;
    }
    return descriptorFor(handle, _O_RDWR);
}
int keepTemporary(int descriptor) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (!deleteOnClose(handle, false)) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    return 0;
}
int openTarget(const std::string& path, bool create) {
    return descriptorFor(
        CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
        _O_WRONLY);
}
int removeFile(const std::string& path) {
    return DeleteFileW(widePath(path).c_str()) ? 0 : -1;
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

namespace {

// The file name a path ends in, without a drive ("C:aux") or a stream.
std::string lastName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        name = name.substr(2);
    }
    return name;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return text;
}

// The device a name stands for in every folder and with any extension
// (AUX, aux.csv, "Com1 .txt"), upper case; empty when it is no device.
std::string reservedDevice(const std::string& path) {
    std::string name = lastName(path);
    name = upper(name.substr(0, name.find_first_of(".:")));
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONIN$" ||
        name == "CONOUT$") {
        return name;
    }
    const bool port = name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0;
    // The superscript digits one to three count as digits here.
    const std::string number = port ? name.substr(3) : std::string();
    if ((number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
        number == "\xC2\xB2" || number == "\xC2\xB3") {
        return name;
    }
    return {};
}

// NUL as the whole name (any case, any folder): the null device, which a
// user names on purpose to have a result go nowhere, as with /dev/null.
bool isNullDevice(const std::string& path) {
    std::string name = lastName(path);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) {
        name.pop_back();
    }
    return upper(name) == "NUL";
}

bool inDeviceSpace(const std::string& path) {
    return path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0;
}

} // namespace

// A path into the device space (\\.\pipe\x), or a name that is a device in
// any folder and with any extension (NUL, aux.csv).
bool isDeviceName(const std::string& path) {
    return inDeviceSpace(path) || !reservedDevice(path).empty();
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

bool startsWith(const std::wstring& text, const wchar_t* start) {
    return text.rfind(start, 0) == 0;
}

// A path as two names of one existing file compare: without the prefix
// of the \\?\ form, with the long name of each short 8.3 one, and without a trailing
// backslash (but a drive's own, C:\).
std::wstring comparable(std::wstring path) {
    if (startsWith(path, L"\\\\?\\UNC\\")) {
        path = L"\\\\" + path.substr(8);
    } else if (startsWith(path, L"\\\\?\\")) {
        path = path.substr(4);
    }
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    std::wstring longName(path.size() + MAX_PATH, L'\0');
    const DWORD length =
        GetLongPathNameW(path.c_str(), longName.data(), static_cast<DWORD>(longName.size()));
    if (length > 0 && length < longName.size()) {
        longName.resize(length);
        return longName;
    }
    return path;
}

} // namespace

std::string fullPath(const std::string& path) {
    return narrowText(paths::fullPath(wideText(path)));
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    const std::wstring first = wideText(a), second = wideText(b);
    return CompareStringOrdinal(first.data(), static_cast<int>(first.size()), second.data(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

// The file an existing path leads to, through symbolic links (Windows' own,
// and under Wine those of the Unix system beneath); the path itself when
// no link leads elsewhere or it cannot be told. A short 8.3 name, a
// trailing backslash or the \\?\ form lead nowhere else.
std::string finalPath(const std::string& path) {
    const std::wstring wide = widePath(path);
    HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return path;
    }
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < buffer.size()) break;
        buffer.resize(length + 1);
    }
    CloseHandle(handle);
    if (length == 0) {
        return path;
    }
    buffer.resize(length);
    const std::wstring resolved = comparable(buffer);
    const std::wstring given = comparable(paths::fullPath(wide));
    return CompareStringOrdinal(resolved.data(), static_cast<int>(resolved.size()), given.data(),
                                static_cast<int>(given.size()), TRUE) == CSTR_EQUAL
               ? path
               : narrowText(resolved);
}

std::string temporaryFolder() {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    return error ? std::string(".") : paths::textOf(folder);
}

bool folderTakesRenames(const std::string&) {
    return true;
}

namespace {

// The temporary files of this process, for the console's handler.
CRITICAL_SECTION temporariesLock;
std::vector<std::wstring>* temporaries = nullptr;
// Held while a file is written in place from its finished content.
SRWLOCK writingInPlace = SRWLOCK_INIT;

// Ctrl-C, Ctrl-Break, the console closed, the user logged off: each open
// temporary file goes when the process ends (its handle is closed); one
// already closed and about to be renamed over its target is removed here.
// The next handler ends the process.
BOOL WINAPI removeTemporaries(DWORD) {
    removeTemporariesAtStop();
    return FALSE;
}

} // namespace

void removeTemporariesAtStop() {
    // A file being written in place is first written whole.
    AcquireSRWLockExclusive(&writingInPlace);
    ReleaseSRWLockExclusive(&writingInPlace);
    if (temporaries == nullptr) return;
    EnterCriticalSection(&temporariesLock);
    for (const std::wstring& path : *temporaries) {
        DeleteFileW(path.c_str());
    }
    temporaries->clear();
    // Held: no new temporary file is made while the process ends.
}

void rememberTemporary(const std::string& path) {
    static const bool handled = [] {
        InitializeCriticalSection(&temporariesLock);
        temporaries = new std::vector<std::wstring>;
        return SetConsoleCtrlHandler(removeTemporaries, TRUE) != 0;
    }();
    (void)handled;
    EnterCriticalSection(&temporariesLock);
    temporaries->push_back(widePath(path));
    LeaveCriticalSection(&temporariesLock);
}

void forgetTemporary(const std::string& path) {
    if (temporaries == nullptr) return;
    const std::wstring wide = widePath(path);
    EnterCriticalSection(&temporariesLock);
    temporaries->erase(std::remove(temporaries->begin(), temporaries->end(), wide),
                       temporaries->end());
    LeaveCriticalSection(&temporariesLock);
}

namespace {

bool fileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
    HANDLE handle = CreateFileW(widePath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
    // The order matters: a device name is never opened, and the attributes are read only once
    // fileInformation has filled them.
    if (isDeviceName(path) || !fileInformation(path, information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    // The high half is widened before the shift, which a 32-bit value could not take. High 1 and
    // low 5 give 4294967301.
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
    // Text already buffered must leave under the old mode, or its line ends would go out
    // untranslated. restoreStandardOutput flushes first for the opposite reason.
    std::fflush(stdout);
    return _setmode(_fileno(stdout), _O_BINARY);
}

void restoreStandardOutput(int mode) {
    std::fflush(stdout);
    _setmode(_fileno(stdout), mode);
}

namespace {

// Why another program's hold on the file keeps it from being written
// (opened with a share mode that lets no one else write it) or, for the
// rename, replaced (open at all: the system renames over no open file);
// empty when nothing does. Told before the run, not after it.
std::string heldElsewhere(const std::wstring& path, DWORD access, DWORD share) {
    HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return "another program has it open (" + windowsMessage(error) + "); close it there first";
    }
    // Only the writing decides here: a file that may be written but not
    // deleted is written in place.
    return access == GENERIC_WRITE && error == ERROR_ACCESS_DENIED ? windowsMessage(error)
                                                                   : std::string();
}

} // namespace

TargetFacts examineTarget(const std::string& path) {
    TargetFacts facts;
    facts.target = path;
    if (!inDeviceSpace(path) && !isNullDevice(path)) {
        if (const std::string device = reservedDevice(path); !device.empty()) {
            facts.failure = device +
                            " is the name of a device on Windows, in every folder and with any "
                            "extension: no file can be named so, give another name";
            return facts;
        }
        // out.csv:notes is a data stream of out.csv, which no rename can
        // put in place: the result would be lost after the run.
        if (lastName(path).find(':') != std::string::npos) {
            facts.failure = "a colon in a file name names a data stream of a file on Windows, "
                            "not a file: give a name without one";
            return facts;
        }
    }
    if (isDeviceName(path)) {
        facts.kind = TargetFacts::Kind::Device;
        return facts;
    }
    facts.target = finalPath(path);
    const std::wstring target = widePath(facts.target);
    const DWORD attributes = GetFileAttributesW(target.c_str());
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
        CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        facts.manyLinks =
            GetFileInformationByHandle(handle, &information) && information.nNumberOfLinks > 1;
        CloseHandle(handle);
    }
    facts.refusal = heldElsewhere(target, GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (facts.refusal.empty() && !facts.manyLinks) {
        facts.refusal = heldElsewhere(target, DELETE, 0);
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
    SetFileAttributesW(widePath(path).c_str(),
                       attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
}

std::string renameOver(const std::string& from, const std::string& to) {
    if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return windowsMessage(GetLastError());
    }
    return {};
}

// No signal ends a run in the middle of a write on Windows: a console's
// Ctrl-C, Ctrl-Break or closing waits for the copy (removeTemporaries).
void rememberNote(const std::string&) {}
void forgetNote(const std::string&) {}
void holdEndingSignals() {
    AcquireSRWLockExclusive(&writingInPlace);
}
void releaseEndingSignals() {
    ReleaseSRWLockExclusive(&writingInPlace);
}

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
    return _wopen(widePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::string renameAsNew(const std::string& from, const std::string& to) {
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    const DWORD error = GetLastError();
    std::string why = windowsMessage(error);
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : 0;
    return why;
}

} // namespace system

} // namespace drovel::output_file
