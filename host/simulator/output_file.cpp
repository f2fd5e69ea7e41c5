#include "host/simulator/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace drovel::host {

namespace {

namespace fs = std::filesystem;

// 0 when everything written reached the file, else the reason as an errno.
int flushError(std::FILE* file) {
    errno = 0;
    if (std::fflush(file) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return std::ferror(file) ? EIO : 0;
}

std::string reason(int error) {
    return std::strerror(error);
}

std::string folderOf(const std::string& file) {
    return fs::path(file).parent_path().string();
}

// Beside the file, so that the rename stays within one file system and the
// folder's rules apply to it; the leading dot keeps it out of listings.
std::string temporaryName(const std::string& folder, const std::string& file) {
    std::random_device entropy;
    const std::string name =
        "." + fs::path(file).filename().string() + ".tmp-" + std::to_string(entropy());
    return folder.empty() ? name : (fs::path(folder) / name).string();
}

// The calls that differ between the two systems, on descriptors.
#if defined(_WIN32)

int openTemporary(const std::string& path, bool) {
    return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}
int openExisting(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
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

#else

// A new file is made with the mode new files get (the umask and the
// folder's default rules apply); the temporary file that will replace an
// existing one is private until it takes that file's mode.
int openTemporary(const std::string& path, bool replacesAFile) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, replacesAFile ? 0600 : 0666);
}
int openExisting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}
long writeSome(int descriptor, const char* data, std::size_t size) {
    return static_cast<long>(::write(descriptor, data, size));
}
int truncateTo(int descriptor, long long size) {
    return ::ftruncate(descriptor, static_cast<off_t>(size));
}
int syncToDisk(int descriptor) {
    return ::fsync(descriptor);
}
int closeDescriptor(int descriptor) {
    return ::close(descriptor);
}
std::FILE* openStream(int descriptor, const char* mode) {
    return ::fdopen(descriptor, mode);
}
// Space for the new content before the first byte of the old is written
// over: a full disk then stops the save while the file is still whole.
int reserveSpace(int descriptor, long long size) {
#if defined(__linux__)
    if (size > 0 &&
        ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        return -1;
    }
#else
    (void)descriptor;
    (void)size;
#endif
    return 0;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The text of a symbolic link, or an empty string with errno set.
std::string linkText(const std::string& link, std::size_t sizeHint) {
    std::string text(sizeHint + 1, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

#endif

// All of size bytes, or -1 with errno set.
int writeAll(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        const long written = writeSome(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (written == 0) {
            errno = ENOSPC;
            return -1;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), target_(path) {
    findTarget();
    switch (way_) {
    case Way::StandardOutput: file_ = stdout; break;
    case Way::Direct: openDirect(); break;
    case Way::Replace:
    case Way::Overwrite: createTemporary(); break;
    }
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (file_ == nullptr) {
        return;
    }
    if (way_ == Way::StandardOutput) {
        std::fflush(stdout);
    } else {
        std::fclose(file_);
    }
    file_ = nullptr;
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
    }
}

void OutputFile::fail(const std::string& why) const {
    std::string where = path_;
    if (target_ != path_) {
        where += " (a link to " + target_ + ")";
    }
    throw FileError("cannot write " + where + ": " + why);
}

#if defined(_WIN32)

void OutputFile::findTarget() {
    if (path_ == "-") {
        way_ = Way::StandardOutput;
        return;
    }
    if (isDeviceName(path_)) {
        way_ = Way::Direct;
        return;
    }
    target_ = finalPath(path_);
    const DWORD attributes = GetFileAttributesA(target_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            fail(windowsMessage(error));
        }
        const std::string folder = folderOf(path_);
        if (!folder.empty() && !isFolder(folder)) {
            fail("there is no folder " + folder);
        }
        way_ = Way::Replace;
        return;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        fail("it is a folder");
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        fail("it is read-only");
    }
    attributes_.existed = true;
    attributes_.mode = attributes;
    way_ = Way::Replace;
    HANDLE handle =
        CreateFileA(target_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(handle, &information) && information.nNumberOfLinks > 1) {
            way_ = Way::Overwrite;
        }
        CloseHandle(handle);
    }
}

void OutputFile::replaceTarget() {
    const int descriptor = _fileno(file_);
    int error = flushError(file_);
    if (error == 0 && syncToDisk(descriptor) != 0) {
        error = errno;
    }
    if (std::fclose(file_) != 0 && error == 0) {
        error = errno;
    }
    file_ = nullptr;
    if (error != 0) {
        std::remove(temporary_.c_str());
        fail(reason(error));
    }
    // The read-only attribute is refused before; the others a user sets
    // (hidden, archive) stay with the file.
    if (attributes_.existed) {
        SetFileAttributesA(temporary_.c_str(),
                           attributes_.mode &
                               (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    }
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD failure = GetLastError();
        std::remove(temporary_.c_str());
        fail(windowsMessage(failure));
    }
}

#else

void OutputFile::findTarget() {
    if (path_ == "-") {
        way_ = Way::StandardOutput;
        return;
    }
    if (path_.empty()) {
        fail("no file name");
    }
    struct stat status {};
    for (int links = 0;; ++links) {
        if (::lstat(target_.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                fail(reason(errno));
            }
            // A new file, or one that a dangling link names: made where
            // the path leads, when that folder exists.
            const std::string folder = folderOf(target_);
            if (!folder.empty() && !isFolder(folder)) {
                fail("there is no folder " + folder);
            }
            way_ = Way::Replace;
            return;
        }
        if (!S_ISLNK(status.st_mode)) {
            break;
        }
        if (links == 40) {
            fail(reason(ELOOP));
        }
        const std::string text = linkText(target_, static_cast<std::size_t>(status.st_size));
        if (text.empty()) {
            fail(reason(errno));
        }
        // A relative link is relative to the folder that holds the link.
        const std::string folder = folderOf(target_);
        target_ = text.front() == '/' || folder.empty() ? text : (fs::path(folder) / text).string();
    }

    if (S_ISDIR(status.st_mode)) {
        fail("it is a folder");
    }
    if (S_ISSOCK(status.st_mode)) {
        fail("it is a socket");
    }
    if (!S_ISREG(status.st_mode)) {
        way_ = Way::Direct;
        return;
    }
    // Root may write any file; a file that nobody may write is still
    // refused, as its owner meant it to be kept.
    if ((status.st_mode & 0222) == 0) {
        fail("it is read-only");
    }
    if (::access(target_.c_str(), W_OK) != 0) {
        fail(errno == EACCES ? "you have no permission to write it" : reason(errno));
    }
    attributes_ =
        Attributes{true, static_cast<unsigned>(status.st_mode & 07777),
                   static_cast<long long>(status.st_uid), static_cast<long long>(status.st_gid)};
    way_ = status.st_nlink > 1 ? Way::Overwrite : Way::Replace;
}

void OutputFile::replaceTarget() {
    const int descriptor = ::fileno(file_);
    int error = flushError(file_);
    if (error == 0 && syncToDisk(descriptor) != 0) {
        error = errno;
    }
    if (error == 0 && attributes_.existed) {
        // Only root can give a file away; when the owner (or the group)
        // cannot be kept, the file is written in place instead, which
        // keeps them and everything else the file carries.
        if (::fchown(descriptor, static_cast<uid_t>(attributes_.owner),
                     static_cast<gid_t>(attributes_.group)) != 0) {
            if (errno == EPERM) {
                overwriteTarget();
                return;
            }
            error = errno;
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    if (error == 0 && attributes_.existed &&
        ::fchmod(descriptor, static_cast<mode_t>(attributes_.mode)) != 0) {
        error = errno;
    }
    if (std::fclose(file_) != 0 && error == 0) {
        error = errno;
    }
    file_ = nullptr;
    if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        std::remove(temporary_.c_str());
        fail(reason(error));
    }
}

#endif

void OutputFile::openDirect() {
    const int descriptor = openExisting(target_);
    if (descriptor < 0) {
        fail(reason(errno));
    }
    file_ = openStream(descriptor, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        closeDescriptor(descriptor);
        fail(reason(error));
    }
}

void OutputFile::createTemporary() {
    std::string folder = folderOf(target_);
    int descriptor = -1;
    for (int attempt = 0; attempt < 2 && descriptor < 0; ++attempt) {
        for (int tries = 0; tries < 16 && descriptor < 0; ++tries) {
            temporary_ = temporaryName(folder, target_);
            descriptor = openTemporary(temporary_, attributes_.existed);
            if (descriptor < 0 && errno != EEXIST) {
                break;
            }
        }
        // A folder that takes no new file may still hold a file this user
        // may write: the content waits in the system's temporary folder and
        // is then written over the file in place.
        if (descriptor < 0 && errno == EACCES && attributes_.existed && attempt == 0) {
            std::error_code error;
            folder = fs::temp_directory_path(error).string();
            if (error) break;
            way_ = Way::Overwrite;
            continue;
        }
        break;
    }
    if (descriptor < 0) {
        const int error = errno;
        const std::string where = folderOf(temporary_);
        temporary_.clear();
        fail("cannot make a temporary file in " + (where.empty() ? std::string(".") : where) +
             ": " + reason(error));
    }
    file_ = openStream(descriptor, "w+b");
    if (file_ == nullptr) {
        const int error = errno;
        closeDescriptor(descriptor);
        std::remove(temporary_.c_str());
        fail(reason(error));
    }
}

void OutputFile::write(std::string_view text) {
    if (file_ == nullptr) {
        fail("the file is already closed");
    }
#if defined(_WIN32)
    // The bytes as they are, as in a file: no line ends made CR LF.
    int oldMode = -1;
    if (way_ == Way::StandardOutput) {
        std::fflush(stdout);
        oldMode = _setmode(_fileno(stdout), _O_BINARY);
    }
#endif
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    const int error = errno;
#if defined(_WIN32)
    if (oldMode != -1) {
        std::fflush(stdout);
        _setmode(_fileno(stdout), oldMode);
    }
#endif
    if (!written) {
        fail(reason(error));
    }
}

void OutputFile::commit() {
    if (file_ == nullptr) {
        fail("the file is already closed");
    }
    switch (way_) {
    case Way::StandardOutput: {
        file_ = nullptr;
        if (const int error = flushError(stdout)) {
            fail(reason(error));
        }
        break;
    }
    case Way::Direct: {
        int error = flushError(file_);
        if (std::fclose(file_) != 0 && error == 0) {
            error = errno;
        }
        file_ = nullptr;
        if (error != 0) {
            fail(reason(error));
        }
        break;
    }
    case Way::Replace: replaceTarget(); break;
    case Way::Overwrite: overwriteTarget(); break;
    }
}

// The temporary file holds the whole content: only now is the target
// opened, so that every failure until the first byte is copied leaves it as
// it was.
void OutputFile::overwriteTarget() {
    int error = flushError(file_);
    long long size = 0;
    if (error == 0) {
        if (std::fseek(file_, 0, SEEK_END) != 0 || (size = std::ftell(file_)) < 0 ||
            std::fseek(file_, 0, SEEK_SET) != 0) {
            error = errno;
        }
    }
    const int target = error == 0 ? openExisting(target_) : -1;
    if (error == 0 && target < 0) {
        error = errno;
    }
    if (error == 0 && reserveSpace(target, size) != 0) {
        error = errno;
        closeDescriptor(target);
    }
    if (error != 0) {
        discard();
        fail(reason(error));
    }

    char buffer[1 << 16];
    std::size_t got = 0;
    while (error == 0 && (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
        if (writeAll(target, buffer, got) != 0) {
            error = errno;
        }
    }
    if (error == 0 && std::ferror(file_)) {
        error = EIO;
    }
    if (error == 0 && (truncateTo(target, size) != 0 || syncToDisk(target) != 0)) {
        error = errno;
    }
    if (closeDescriptor(target) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        // The file is cut or mixed now: its whole content stays in the
        // temporary file, and the message says where.
        std::fclose(file_);
        file_ = nullptr;
        fail(reason(error) + "; the file is incomplete, its whole content is in " + temporary_);
    }
    discard();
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
    content << in.rdbuf();
    if (in.bad()) {
        throw FileError("cannot read " + path);
    }
    return content.str();
}

} // namespace drovel::host
