// The result-file writer on POSIX systems: descriptors, symbolic links,
// modes and owners, extended attributes, the folder's flags and the signals
// that must not leave a temporary file behind.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include "host/output_file/output_file.h"
#include "host/output_file/output_file_system.h"

namespace drovel::output_file {

namespace system {

namespace fs = std::filesystem;

// A new file is made with the mode new files get (the umask and the
// folder's default rules apply); the temporary file that will replace an
// existing one is private until it takes that file's mode.
int openTemporary(const std::string& path, bool replacesAFile) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, replacesAFile ? 0600 : 0666);
}
int openTarget(const std::string& path, bool create) {
    return create ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666)
                  : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}
int keepTemporary(int) {
    return 0;
}
int removeFile(const std::string& path) {
    return std::remove(path.c_str());
}
int openToRead(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
// A full disk then stops the save while the file is still whole.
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

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

namespace {

// The folder's inode flags (chattr): 0 on a file system that has none, -1
// where they cannot be read. A folder whose flags are not known is taken as
// one that takes no rename: a temporary file made in an append-only folder
// could never be removed, and writing in place works in any folder.
int folderFlags(const std::string& folder) {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    int flags = 0;
    if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) {
        flags = errno == ENOTTY || errno == ENOTSUP || errno == EINVAL || errno == ENOSYS ? 0 : -1;
    }
    ::close(descriptor);
    return flags;
#else
    (void)folder;
    return 0;
#endif
}

} // namespace

bool folderIsImmutable(const std::string& folder) {
#if defined(FS_IMMUTABLE_FL)
    const int flags = folderFlags(folder);
    return flags != -1 && (flags & FS_IMMUTABLE_FL) != 0;
#else
    (void)folder;
    return false;
#endif
}

bool folderTakesRenames(const std::string& folder) {
#if defined(FS_APPEND_FL) && defined(FS_IMMUTABLE_FL)
    const int flags = folderFlags(folder);
    return flags != -1 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
#else
    (void)folder;
    return true;
#endif
}

// The temporary files a signal must remove, and the lines it must print. A
// signal handler may only read what is whole: a slot is taken, filled, then
// marked ready, and the handler removes the ready files with unlink and
// prints the ready lines with write, which a handler may call.
namespace {

enum SlotState : int { Free, Filling, Ready };
struct Slot {
    std::atomic<int> state{Free};
    // The process that made the file: a child forked since (a check run
    // apart) and ended by a signal must not remove its parent's files.
    pid_t owner = 0;
    char path[4096];
};
// The temporary files of the results being written; the lines told of
// files being written in place (apart, so that they never take a temporary
// file's place).
Slot temporaries[16];
Slot notes[4];
std::atomic<unsigned> nextNote{0};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void removeTemporaries() {
    for (Slot& slot : temporaries) {
        if (slot.state.load() == Ready && slot.owner == ::getpid()) {
            ::unlink(slot.path);
        }
    }
    for (Slot& slot : notes) {
        if (slot.state.load() == Ready && slot.owner == ::getpid()) {
            (void)!::write(STDERR_FILENO, slot.path, std::strlen(slot.path));
        }
    }
}

extern "C" void removeTemporariesAndEnd(int signal) {
    removeTemporaries();
    // The signal's own end, so that whoever waits sees what ended us.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void watchSignals() {
    static bool watching = false;
    if (watching) {
        return;
    }
    watching = true;
    // A module that ends the process with exit() in the middle of a save.
    std::atexit(removeTemporaries);
    for (const int signal : kEndingSignals) {
        struct sigaction old {};
        // A signal that is ignored (nohup, or SIGPIPE for the writes to
        // report EPIPE) stays ignored.
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int other : kEndingSignals) {
            sigaddset(&action.sa_mask, other);
        }
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

namespace {

void fill(Slot& slot, const std::string& text) {
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.owner = ::getpid();
    slot.state.store(Ready);
}

sigset_t heldBefore;

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&set, signal);
    }
    return set;
}

} // namespace

void removeTemporariesAtStop() {}

void rememberTemporary(const std::string& path) {
    if (path.size() >= sizeof temporaries[0].path) {
        return;
    }
    watchSignals();
    for (Slot& slot : temporaries) {
        int expected = Free;
        if (slot.state.compare_exchange_strong(expected, Filling)) {
            fill(slot, path);
            return;
        }
    }
}

namespace {

std::string noteText(const std::string& line) {
#if defined(__GLIBC__)
    return std::string(program_invocation_short_name) + ": " + line;
#else
    return line;
#endif
}

} // namespace

void forgetNote(const std::string& line) {
    const std::string text = noteText(line);
    for (Slot& slot : notes) {
        int expected = Ready;
        if (text == slot.path && slot.state.compare_exchange_strong(expected, Filling)) {
            slot.state.store(Free);
            return;
        }
    }
}

void rememberNote(const std::string& line) {
    const std::string text = noteText(line);
    if (text.size() >= sizeof notes[0].path) {
        return;
    }
    watchSignals();
    Slot& slot = notes[nextNote++ % std::size(notes)];
    slot.state.store(Filling);
    fill(slot, text);
}

void holdEndingSignals() {
    const sigset_t set = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &heldBefore);
}

void releaseEndingSignals() {
    ::pthread_sigmask(SIG_SETMASK, &heldBefore, nullptr);
}

long long processId() {
    return static_cast<long long>(::getpid());
}

int lockForWriting(int descriptor) {
#if defined(F_OFD_SETLK)
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET; // the whole file, however long it grows
    if (::fcntl(descriptor, F_OFD_SETLK, &lock) == 0) {
        return 0;
    }
    if (errno == EAGAIN || errno == EACCES) {
        errno = EAGAIN;
        return -1;
    }
    // A kernel or file system without these locks: written as before.
    return errno == EINVAL || errno == ENOLCK || errno == ENOTSUP ? 0 : -1;
#else
    (void)descriptor;
    return 0;
#endif
}

// The close releases it.
void unlock(int) {}

long long sizeOf(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

long long freeSpace(int descriptor) {
    struct statvfs space {};
    if (::fstatvfs(descriptor, &space) != 0) {
        return -1;
    }
    // Root may also take the blocks kept back for it.
    const auto blocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
    return static_cast<long long>(blocks) * static_cast<long long>(space.f_frsize);
}

int seekTo(int descriptor, long long offset) {
    return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

void forgetTemporary(const std::string& path) {
    for (Slot& slot : temporaries) {
        if (slot.state.load() == Ready && path == slot.path) {
            slot.state.store(Free);
            return;
        }
    }
}

bool regularFileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    identity = {static_cast<unsigned long long>(status.st_dev),
                static_cast<unsigned long long>(status.st_ino)};
    return true;
}

bool namesSomethingElse(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool sameName(const std::string& first, const std::string& second) {
    return first == second;
}

namespace {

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

#if defined(__linux__)

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The names of a file's extended attributes, each NUL-terminated; false
// with errno set when they cannot be listed.
bool attributeNames(const std::string& file, std::string& names) {
    for (;;) {
        const ssize_t size = ::listxattr(file.c_str(), nullptr, 0);
        if (size < 0) {
            return false;
        }
        names.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size == 0 ? 0 : ::listxattr(file.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) { // grown since it was measured: again
            return false;
        }
    }
}

bool attributeValue(const std::string& file, const char* name, std::string& value) {
    for (;;) {
        const ssize_t size = ::getxattr(file.c_str(), name, nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got =
            size == 0 ? 0 : ::getxattr(file.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

} // namespace

// The file's extended attributes, its access ACL among them, given to the
// new file; false when one of them cannot be, so that the caller writes the
// file in place, which keeps them all.
bool copyExtendedAttributes(const std::string& from, int to) {
    std::string names;
    if (!attributeNames(from, names)) {
        // A file system without extended attributes has none to keep.
        return errno == ENOTSUP || errno == ENOSYS;
    }
    bool hasAcl = false;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        std::string value;
        if (!attributeValue(from, name.c_str(), value)) {
            if (errno == ENODATA) continue; // removed since it was listed
            return false;
        }
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
        hasAcl = hasAcl || name == kAccessAcl;
    }
    // A folder's default ACL gives the new file one that the old file did
    // not have.
    if (!hasAcl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    return true;
}

#else

} // namespace

bool copyExtendedAttributes(const std::string&, int) {
    return true;
}

#endif

int descriptorOf(std::FILE* file) {
    return ::fileno(file);
}

// Bytes go to standard output as they are.
int binaryStandardOutput() {
    return -1;
}

void restoreStandardOutput(int) {}

TargetFacts examineTarget(const std::string& path) {
    TargetFacts facts;
    facts.target = path;
    struct stat status {};
    for (int links = 0;; ++links) {
        if (::lstat(facts.target.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                facts.failure = reason(errno);
            }
            return facts; // a new file, or one that a dangling link names
        }
        if (!S_ISLNK(status.st_mode)) {
            break;
        }
        if (links == 40) {
            facts.failure = reason(ELOOP);
            return facts;
        }
        const std::string text = linkText(facts.target, static_cast<std::size_t>(status.st_size));
        if (text.empty()) {
            facts.failure = reason(errno);
            return facts;
        }
        // A relative link is relative to the folder that holds the link.
        const std::string folder = folderOf(facts.target);
        facts.target =
            text.front() == '/' || folder.empty() ? text : (fs::path(folder) / text).string();
    }

    if (S_ISDIR(status.st_mode)) {
        facts.kind = TargetFacts::Kind::Folder;
        return facts;
    }
    if (S_ISSOCK(status.st_mode)) {
        facts.kind = TargetFacts::Kind::Socket;
        return facts;
    }
    if (!S_ISREG(status.st_mode)) {
        facts.kind = TargetFacts::Kind::Device;
        return facts;
    }
    facts.kind = TargetFacts::Kind::Regular;
    // Root may write any file; a file that nobody may write is still
    // refused, as its owner meant it to be kept.
    if ((status.st_mode & 0222) == 0) {
        facts.refusal = "it is read-only";
    } else if (::access(facts.target.c_str(), W_OK) != 0) {
        facts.refusal = errno == EACCES ? "you have no permission to write it" : reason(errno);
    }
    facts.mode = static_cast<unsigned>(status.st_mode & 07777);
    facts.owner = static_cast<long long>(status.st_uid);
    facts.group = static_cast<long long>(status.st_gid);
    facts.manyLinks = status.st_nlink > 1;
    return facts;
}

int giveOwner(int descriptor, long long owner, long long group) {
    return ::fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}

int giveMode(int descriptor, unsigned mode) {
    return ::fchmod(descriptor, static_cast<mode_t>(mode));
}

// Modes and owners carry what the attributes of Windows say.
void giveAttributes(const std::string&, unsigned) {}

std::string renameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::string() : reason(errno);
}

std::string renameAsNew(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // A file system that cannot tell: renamed as before.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        const int error = errno;
        std::string why = reason(error);
        errno = error;
        return why;
    }
#endif
    return renameOver(from, to);
}

} // namespace system

} // namespace drovel::output_file
