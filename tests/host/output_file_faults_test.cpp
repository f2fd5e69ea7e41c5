// Result files under every fault a save can meet: for each kind of target,
// each system call of a save fails in turn with each errno it can give, and
// the process is ended at each of them (as a module that ends it in the
// middle, by _exit() or exit(); SIGKILL, SIGTERM, SIGHUP, SIGINT). After each, the target holds
// its old content or the new one whole (or, where it was cut, a file named
// as holding the whole content does, and the message names it); nothing
// else is left but a temporary file named for the process, where the
// process was killed; a success is only told when the file is whole; and
// the message gives the injected reason, in the place it happened.
//
// The writer runs as it ships: the C library calls it makes are wrapped at
// link time (-Wl,--wrap=CALL, tests/CMakeLists.txt), each wrapper counting
// the call and failing or ending it when the plan says so. Each save runs
// in this process, or in a child where it is to be ended, the plan and what
// it saw in memory the parent shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "host/output_file/output_file.h"

namespace {

namespace fs = std::filesystem;

// The calls the writer makes, each with the errnos it can give.
#define DROVEL_WRAPPED_CALLS(X)                                                                    \
    X(open, EACCES, EPERM, ENOSPC, EDQUOT, EROFS, EMFILE, ENFILE, ENAMETOOLONG, EEXIST, EINTR,     \
      EIO, ELOOP, ENOENT, ETXTBSY)                                                                 \
    X(close, EIO, EINTR, ENOSPC, EDQUOT)                                                           \
    X(fdopen, EMFILE, ENOMEM, EINVAL)                                                              \
    X(fwrite, ENOSPC, EDQUOT, EFBIG, EIO, EINTR)                                                   \
    X(fflush, ENOSPC, EDQUOT, EFBIG, EIO, EINTR)                                                   \
    X(fclose, ENOSPC, EDQUOT, EIO, EINTR)                                                          \
    X(fseek, EINVAL, EIO, ENOSPC, EOVERFLOW)                                                       \
    X(fread, EIO, EINTR)                                                                           \
    X(write, ENOSPC, EDQUOT, EFBIG, EIO, EINTR, EAGAIN)                                            \
    X(lseek, EINVAL, EOVERFLOW)                                                                    \
    X(ftruncate, EIO, EFBIG, EPERM, EROFS, EINTR, EINVAL)                                          \
    X(fsync, EIO, ENOSPC, EDQUOT, EROFS, EINVAL)                                                   \
    X(fchown, EPERM, EIO, EROFS, EINVAL)                                                           \
    X(fchmod, EPERM, EIO, EROFS)                                                                   \
    X(rename, EACCES, EPERM, EBUSY, EIO, ENOSPC, EDQUOT, EROFS, EXDEV, EMLINK, ENOENT)             \
    X(renameat2, EEXIST, EACCES, EPERM, EBUSY, EIO, ENOSPC, EDQUOT, EROFS, EINVAL, ENOENT)         \
    X(remove, EACCES, EPERM, EBUSY, EIO, EROFS, ENOENT)                                            \
    X(unlink, EACCES, EPERM, EBUSY, EIO, EROFS, ENOENT)                                            \
    X(lstat, EACCES, EIO, ELOOP, ENAMETOOLONG, ENOMEM, EOVERFLOW, ENOENT)                          \
    X(stat, EACCES, EIO, ELOOP, ENOENT, ENOMEM)                                                    \
    X(fstat, EIO, EOVERFLOW, ENOMEM)                                                               \
    X(readlink, EACCES, EIO, EINVAL, ENOENT, ELOOP)                                                \
    X(access, EACCES, EROFS, ETXTBSY, EIO, ENOENT)                                                 \
    /* ENOTTY: a file system without folder flags, as every folder is here */                      \
    X(ioctl, EIO, ENOMEM)                                                                          \
    X(listxattr, ENOTSUP, ERANGE, EIO, EACCES)                                                     \
    X(getxattr, ENODATA, ENOTSUP, ERANGE, EIO)                                                     \
    X(fsetxattr, ENOTSUP, ENOSPC, EDQUOT, EPERM, EIO, ERANGE)                                      \
    X(fremovexattr, ENODATA, ENOTSUP, EPERM, EIO)                                                  \
    X(fallocate, ENOSPC, EDQUOT, EFBIG, EIO, EOPNOTSUPP, ENOSYS, EINTR)                            \
    X(fstatvfs, EIO, ENOSYS, EINTR)                                                                \
    X(fcntl, EAGAIN, EACCES, EINVAL, ENOLCK, ENOTSUP)

#define DROVEL_CALL_ENUM(name, ...) k_##name,
enum Call { DROVEL_WRAPPED_CALLS(DROVEL_CALL_ENUM) kCalls };

struct CallErrors {
    const char* name;
    std::vector<int> errors;
};
#define DROVEL_CALL_ROW(name, ...) {#name, {__VA_ARGS__}},
const CallErrors kCallErrors[] = {DROVEL_WRAPPED_CALLS(DROVEL_CALL_ROW)};

constexpr int kEndedExit = 70; // the exit code of a module that ends the process
constexpr int kByExit = -1;    // ended by exit(), which runs what atexit registered
constexpr int kMostSeen = 4096;
constexpr std::size_t kMessageSize = 8192;

struct Seen {
    int call;
    void* site; // the address the call returns to: its call site
};

// In memory the parent shares with the child that saves.
struct Plan {
    bool armed;
    int count; // the calls made so far
    int failAt, error;
    int endAt, endHow; // endHow: 0 to _exit, kByExit to exit(), else the signal to raise
    bool noFallocate;
    long long room;      // the bytes write() may still put on the disk; -1: any
    long long freeBytes; // what fstatvfs tells free; -1: the truth
    int writes;
    int seenCount;
    Seen seen[kMostSeen];
    char message[kMessageSize];
};
Plan* plan = nullptr;

// Whether the call fails (errno set); the process may end here.
bool faulted(int call, void* site) {
    if (plan == nullptr || !plan->armed) {
        return false;
    }
    const int index = plan->count++;
    if (plan->seenCount < kMostSeen) {
        plan->seen[plan->seenCount++] = {call, site};
    }
    if (index == plan->endAt) {
        if (plan->endHow == 0) {
            ::_exit(kEndedExit);
        }
        if (plan->endHow == kByExit) {
            std::exit(kEndedExit);
        }
        ::raise(plan->endHow); // a held signal acts when it is let go
    }
    if (index == plan->failAt) {
        errno = plan->error;
        return true;
    }
    return false;
}

bool armed() {
    return plan != nullptr && plan->armed;
}

} // namespace

#define SITE __builtin_return_address(0)

extern "C" {
int __real_open(const char*, int, ...);
int __real_close(int);
FILE* __real_fdopen(int, const char*);
size_t __real_fwrite(const void*, size_t, size_t, FILE*);
int __real_fflush(FILE*);
int __real_fclose(FILE*);
int __real_fseek(FILE*, long, int);
size_t __real_fread(void*, size_t, size_t, FILE*);
ssize_t __real_write(int, const void*, size_t);
off_t __real_lseek(int, off_t, int);
int __real_ftruncate(int, off_t);
int __real_fsync(int);
int __real_fchown(int, uid_t, gid_t);
int __real_fchmod(int, mode_t);
int __real_rename(const char*, const char*);
int __real_renameat2(int, const char*, int, const char*, unsigned);
int __real_remove(const char*);
int __real_unlink(const char*);
int __real_lstat(const char*, struct stat*);
int __real_stat(const char*, struct stat*);
int __real_fstat(int, struct stat*);
ssize_t __real_readlink(const char*, char*, size_t);
int __real_access(const char*, int);
int __real_ioctl(int, unsigned long, ...);
ssize_t __real_listxattr(const char*, char*, size_t);
ssize_t __real_getxattr(const char*, const char*, void*, size_t);
int __real_fsetxattr(int, const char*, const void*, size_t, int);
int __real_fremovexattr(int, const char*);
int __real_fallocate(int, int, off_t, off_t);
int __real_fstatvfs(int, struct statvfs*);
int __real_fcntl(int, int, ...);

int __wrap_open(const char* path, int flags, ...) {
    int mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    return faulted(k_open, SITE) ? -1 : __real_open(path, flags, mode);
}
// A descriptor or a stream is closed even when the close fails.
int __wrap_close(int descriptor) {
    const bool fails = faulted(k_close, SITE);
    const int error = errno;
    const int result = __real_close(descriptor);
    errno = error;
    return fails ? -1 : result;
}
FILE* __wrap_fdopen(int descriptor, const char* mode) {
    return faulted(k_fdopen, SITE) ? nullptr : __real_fdopen(descriptor, mode);
}
size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* file) {
    return faulted(k_fwrite, SITE) ? 0 : __real_fwrite(data, size, count, file);
}
int __wrap_fflush(FILE* file) {
    return faulted(k_fflush, SITE) ? EOF : __real_fflush(file);
}
int __wrap_fclose(FILE* file) {
    const bool fails = faulted(k_fclose, SITE);
    const int error = errno;
    const int result = __real_fclose(file);
    errno = error;
    return fails ? EOF : result;
}
int __wrap_fseek(FILE* file, long offset, int whence) {
    return faulted(k_fseek, SITE) ? -1 : __real_fseek(file, offset, whence);
}
size_t __wrap_fread(void* data, size_t size, size_t count, FILE* file) {
    return faulted(k_fread, SITE) ? 0 : __real_fread(data, size, count, file);
}
// With a room set, the disk fills after that many bytes.
ssize_t __wrap_write(int descriptor, const void* data, size_t size) {
    if (faulted(k_write, SITE)) {
        return -1;
    }
    if (armed()) {
        ++plan->writes;
        if (plan->room >= 0) {
            if (plan->room == 0) {
                errno = ENOSPC;
                return -1;
            }
            size = std::min<size_t>(size, static_cast<size_t>(plan->room));
        }
    }
    const ssize_t written = __real_write(descriptor, data, size);
    if (armed() && plan->room >= 0 && written > 0) {
        plan->room -= written;
    }
    return written;
}
off_t __wrap_lseek(int descriptor, off_t offset, int whence) {
    return faulted(k_lseek, SITE) ? -1 : __real_lseek(descriptor, offset, whence);
}
int __wrap_ftruncate(int descriptor, off_t size) {
    return faulted(k_ftruncate, SITE) ? -1 : __real_ftruncate(descriptor, size);
}
// What reaches the disk after a power cut is not what is tested here:
// skipping the flush itself keeps thousands of saves quick on any disk.
int __wrap_fsync(int descriptor) {
    if (faulted(k_fsync, SITE)) {
        return -1;
    }
    return armed() ? 0 : __real_fsync(descriptor);
}
int __wrap_fchown(int descriptor, uid_t owner, gid_t group) {
    return faulted(k_fchown, SITE) ? -1 : __real_fchown(descriptor, owner, group);
}
int __wrap_fchmod(int descriptor, mode_t mode) {
    return faulted(k_fchmod, SITE) ? -1 : __real_fchmod(descriptor, mode);
}
int __wrap_rename(const char* from, const char* to) {
    return faulted(k_rename, SITE) ? -1 : __real_rename(from, to);
}
int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags) {
    return faulted(k_renameat2, SITE) ? -1
                                      : __real_renameat2(fromFolder, from, toFolder, to, flags);
}
int __wrap_remove(const char* path) {
    return faulted(k_remove, SITE) ? -1 : __real_remove(path);
}
int __wrap_unlink(const char* path) {
    return faulted(k_unlink, SITE) ? -1 : __real_unlink(path);
}
int __wrap_lstat(const char* path, struct stat* status) {
    return faulted(k_lstat, SITE) ? -1 : __real_lstat(path, status);
}
int __wrap_stat(const char* path, struct stat* status) {
    return faulted(k_stat, SITE) ? -1 : __real_stat(path, status);
}
int __wrap_fstat(int descriptor, struct stat* status) {
    return faulted(k_fstat, SITE) ? -1 : __real_fstat(descriptor, status);
}
ssize_t __wrap_readlink(const char* path, char* text, size_t size) {
    return faulted(k_readlink, SITE) ? -1 : __real_readlink(path, text, size);
}
int __wrap_access(const char* path, int mode) {
    return faulted(k_access, SITE) ? -1 : __real_access(path, mode);
}
int __wrap_ioctl(int descriptor, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    return faulted(k_ioctl, SITE) ? -1 : __real_ioctl(descriptor, request, argument);
}
ssize_t __wrap_listxattr(const char* path, char* names, size_t size) {
    return faulted(k_listxattr, SITE) ? -1 : __real_listxattr(path, names, size);
}
ssize_t __wrap_getxattr(const char* path, const char* name, void* value, size_t size) {
    return faulted(k_getxattr, SITE) ? -1 : __real_getxattr(path, name, value, size);
}
int __wrap_fsetxattr(int descriptor, const char* name, const void* value, size_t size, int flags) {
    return faulted(k_fsetxattr, SITE) ? -1 : __real_fsetxattr(descriptor, name, value, size, flags);
}
int __wrap_fremovexattr(int descriptor, const char* name) {
    return faulted(k_fremovexattr, SITE) ? -1 : __real_fremovexattr(descriptor, name);
}
// With noFallocate, a file system that reserves no space ahead (ext2).
int __wrap_fallocate(int descriptor, int mode, off_t offset, off_t size) {
    if (faulted(k_fallocate, SITE)) {
        return -1;
    }
    if (armed() && plan->noFallocate) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return __real_fallocate(descriptor, mode, offset, size);
}
int __wrap_fstatvfs(int descriptor, struct statvfs* space) {
    if (faulted(k_fstatvfs, SITE)) {
        return -1;
    }
    const int result = __real_fstatvfs(descriptor, space);
    if (result == 0 && armed() && plan->freeBytes >= 0) {
        space->f_bavail = space->f_bfree =
            static_cast<fsblkcnt_t>(plan->freeBytes / static_cast<long long>(space->f_frsize));
    }
    return result;
}
int __wrap_fcntl(int descriptor, int command, ...) {
    va_list rest;
    va_start(rest, command);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    return faulted(k_fcntl, SITE) ? -1 : __real_fcntl(descriptor, command, argument);
}
}

namespace {

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFileText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Numbered lines, so that a cut or a mix shows.
std::string lines(const char* what, int count) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += std::string(what) + " line " + std::to_string(line) + " of " +
                std::to_string(count) + "\n";
    }
    return text;
}

const std::string kShortOld = "the file as it was\n";
const std::string kContent = lines("new", 6000);     // about 140 KB: several copies of 64 KB
const std::string kLongOld = lines("old one", 9000); // longer than the new content

// Sets or clears a folder's inode flag (chattr); false when it cannot.
bool setFolderFlag(const fs::path& folder, int flag, bool on) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    if (descriptor >= 0) ::close(descriptor);
    return done;
}

// A kind of target, made in the folder "f" of a run's own folder, beside
// "tmp", its TMPDIR.
struct Kind {
    const char* name;
    void (*make)(const fs::path& folder);
    const char* path;        // what the save is given, in the folder
    const char* file;        // the file it names, whose content is checked
    const std::string* old;  // its content before; nullptr: there was none
    const char* otherLink;   // a second hard link that must show the same
    bool fifo = false;       // written as the text comes, never replaced
    bool appendOnly = false; // the folder is made append-only (root)
    bool away = false;       // the content waits in TMPDIR
};

const Kind kKinds[] = {
    {"new", [](const fs::path&) {}, "r.csv", "r.csv", nullptr, nullptr},
    {"replaced", [](const fs::path& f) { writeFileText(f / "r.csv", kShortOld); }, "r.csv", "r.csv",
     &kShortOld, nullptr},
    // Where the file system takes them, its attributes are given to the new
    // file one by one: more calls to fail.
    {"replaced, with extended attributes",
     [](const fs::path& f) {
         writeFileText(f / "r.csv", kShortOld);
         (void)::setxattr((f / "r.csv").c_str(), "user.origin", "studio", 6, 0);
         (void)::setxattr((f / "r.csv").c_str(), "user.take", "2", 1, 0);
     },
     "r.csv", "r.csv", &kShortOld, nullptr},
    {"in place, growing",
     [](const fs::path& f) {
         writeFileText(f / "r.csv", kShortOld);
         fs::create_hard_link(f / "r.csv", f / "second.csv");
     },
     "r.csv", "r.csv", &kShortOld, "second.csv"},
    {"in place, shrinking",
     [](const fs::path& f) {
         writeFileText(f / "r.csv", kLongOld);
         fs::create_hard_link(f / "r.csv", f / "second.csv");
     },
     "r.csv", "r.csv", &kLongOld, "second.csv"},
    {"linked",
     [](const fs::path& f) {
         fs::create_directory(f / "real");
         writeFileText(f / "real" / "r.csv", kShortOld);
         fs::create_symlink("real/r.csv", f / "link.csv");
     },
     "link.csv", "real/r.csv", &kShortOld, nullptr},
    {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "fifo").c_str(), 0644), 0); }, "fifo",
     "fifo", nullptr, nullptr, true},
    {"new, in an append-only folder", [](const fs::path&) {}, "r.csv", "r.csv", nullptr, nullptr,
     false, true, true},
    {"in place, in an append-only folder",
     [](const fs::path& f) { writeFileText(f / "r.csv", kShortOld); }, "r.csv", "r.csv", &kShortOld,
     nullptr, false, true, true},
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

// What one save is asked to meet.
struct Fault {
    int failAt = -1, error = 0;
    int endAt = -1, endHow = 0;
    bool noFallocate = false;
    long long room = -1, freeBytes = -1;
};

// What came of it.
struct Outcome {
    int status = 0;
    std::string message; // the FileError's, when the save failed
    std::string err;     // the child's standard error
    std::string fifoGot; // what a FIFO's reader read
    std::vector<Seen> seen;
    int writes = 0;
    int descriptorsLeft = 0; // open after the save that were not before
};

// The fault, and the function whose call it was at.
std::string describe(const Fault& fault, const std::vector<Seen>& seen) {
    const int at = std::max(fault.failAt, fault.endAt);
    const std::string call =
        "call " + std::to_string(at) +
        (at >= 0 && at < static_cast<int>(seen.size())
             ? std::string(" (") + kCallErrors[seen[static_cast<std::size_t>(at)].call].name + ")"
             : std::string());
    if (fault.failAt >= 0) {
        return call + " failing with " + strerrorname_np(fault.error);
    }
    if (fault.endAt >= 0) {
        return "the process ended at " + call + " by " +
               (fault.endHow == 0         ? std::string("_exit")
                : fault.endHow == kByExit ? std::string("exit")
                                          : std::string(sigabbrev_np(fault.endHow)));
    }
    return "no fault";
}

class Trial {
public:
    Trial(const fs::path& base, const Kind& kind) : kind_(kind), folder_(base) {
        fs::create_directories(folder_ / "f");
        fs::create_directories(folder_ / "tmp");
        kind.make(folder_ / "f");
        before_ = names();
        if (kind.appendOnly) {
            flagged_ = setFolderFlag(folder_ / "f", FS_APPEND_FL, true);
        }
    }
    ~Trial() {
        if (flagged_) setFolderFlag(folder_ / "f", FS_APPEND_FL, false);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    bool flagged() const { return flagged_; }

    Outcome save(const Fault& fault) {
        *plan = Plan{};
        plan->failAt = fault.failAt;
        plan->error = fault.error;
        plan->endAt = fault.endAt;
        plan->endHow = fault.endHow;
        plan->noFallocate = fault.noFallocate;
        plan->room = fault.room;
        plan->freeBytes = fault.freeBytes;
        const fs::path errFile = folder_ / "err";
        int reader = -1;
        if (kind_.fifo) {
            reader = ::open((folder_ / "f" / kind_.path).c_str(), O_RDONLY | O_NONBLOCK);
            // Room for the whole content: a save in this process never waits.
            EXPECT_GE(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), 0);
        }
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string oldTmpdir = tmpdir != nullptr ? tmpdir : "";
        ::setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
        const std::string target = (folder_ / "f" / kind_.path).string();
        Outcome outcome;
        int status = 0;
        if (fault.endAt < 0) {
            // A failure ends no process: the save runs here, where a
            // descriptor or memory it leaves behind shows.
            const std::size_t open = openDescriptors();
            status = saveHere(target) << 8;
            outcome.descriptorsLeft = static_cast<int>(openDescriptors() - open);
            pid_ = ::getpid();
        } else {
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) {
                if (reader >= 0) ::close(reader);
                const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(err, 2);
                ::alarm(20); // a save that hangs ends as SIGALRM
                ::_exit(saveHere(target));
            }
            ::waitpid(child, &status, 0);
            outcome.err = fileText(errFile);
            fs::remove(errFile);
            pid_ = child;
        }
        if (tmpdir != nullptr) {
            ::setenv("TMPDIR", oldTmpdir.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        if (reader >= 0) {
            char buffer[65536];
            for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
                outcome.fifoGot.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(reader);
        }
        outcome.status = status;
        outcome.message = plan->message;
        outcome.seen.assign(plan->seen, plan->seen + plan->seenCount);
        outcome.writes = plan->writes;
        return outcome;
    }

    // What is wrong after the save; empty when every rule held.
    std::vector<std::string> faults(const Fault& fault, const Outcome& outcome) const;

private:
    // 0 when the save succeeded, 1 when it failed (its message in the plan).
    static int saveHere(const std::string& target) {
        int code = 0;
        plan->armed = true;
        try {
            drovel::output_file::OutputFile file(target);
            for (std::size_t at = 0; at < kContent.size(); at += 50000) {
                file.write(std::string_view(kContent).substr(at, 50000));
            }
            file.commit();
        } catch (const drovel::output_file::FileError& error) {
            std::snprintf(plan->message, kMessageSize, "%s", error.what());
            code = 1;
        }
        plan->armed = false;
        return code;
    }

    static std::size_t openDescriptors() {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++count;
        }
        return count;
    }

    // Every name under the run's folder, as a path relative to it.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            found.insert(fs::relative(entry.path(), folder_).string());
        }
        return found;
    }

    const Kind& kind_;
    fs::path folder_;
    std::set<std::string> before_;
    bool flagged_ = false;
    pid_t pid_ = 0;
};

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool randomTail(const std::string& text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
}

std::vector<std::string> Trial::faults(const Fault& fault, const Outcome& outcome) const {
    std::vector<std::string> found;
    const std::string pid = std::to_string(pid_);
    const std::string name = fs::path(kind_.file).filename().string();
    const std::string temporaryStart = "." + name + ".drovel-host-" + pid + "-";
    const std::string keptStart = name + ".whole-content.drovel-host-" + pid + "-";
    const bool abrupt = fault.endAt >= 0 && (fault.endHow == 0 || fault.endHow == SIGKILL);
    const bool signalled = fault.endAt >= 0 && !abrupt;
    const int failedCall = fault.failAt >= 0 && fault.failAt < static_cast<int>(outcome.seen.size())
                               ? outcome.seen[static_cast<std::size_t>(fault.failAt)].call
                               : -1;
    const bool removalFailed = failedCall == k_remove || failedCall == k_unlink;

    // How the child ended.
    const bool succeeded = WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0;
    const bool failed = WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1;
    if (fault.endAt >= 0) {
        const bool endedSo =
            fault.endHow <= 0
                ? WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == kEndedExit
                : WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == fault.endHow;
        if (!endedSo) found.push_back("the process did not end as it was ended");
    } else if (!succeeded && !failed) {
        found.push_back("the save neither succeeded nor failed: status " +
                        std::to_string(outcome.status) + ", " + outcome.err);
        return found;
    }
    if (outcome.descriptorsLeft != 0) {
        found.push_back(std::to_string(outcome.descriptorsLeft) + " descriptors left open");
    }
    if (failed &&
        !startsWith(outcome.message, "cannot write " + (folder_ / "f" / kind_.path).string())) {
        found.push_back("the message does not name the file: " + outcome.message);
    }

    // The target.
    const fs::path file = folder_ / "f" / kind_.file;
    bool isOld = false, isNew = false;
    if (kind_.fifo) {
        struct stat status {};
        if (::lstat(file.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
            found.push_back("the FIFO is no longer a FIFO");
        }
        if (kContent.compare(0, outcome.fifoGot.size(), outcome.fifoGot) != 0) {
            found.push_back("the FIFO's reader read what was not written");
        }
        isNew = outcome.fifoGot == kContent;
        isOld = !isNew;
    } else {
        std::error_code error;
        const bool exists = fs::exists(file, error);
        const std::string text = exists ? fileText(file) : std::string();
        isOld = kind_.old == nullptr ? !exists : exists && text == *kind_.old;
        isNew = exists && text == kContent;
        if (kind_.otherLink != nullptr) {
            if (fileText(folder_ / "f" / kind_.otherLink) != text) {
                found.push_back("the second hard link no longer shows the file");
            }
        }
        if (std::string(kind_.path) != kind_.file &&
            !fs::is_symlink(fs::symlink_status(folder_ / "f" / kind_.path))) {
            found.push_back("the link is no longer a link");
        }
    }
    if (succeeded && !isNew) {
        found.push_back("a success was told, but the file is not the new content");
    }

    // What is left: temporary files only where the process was killed or
    // a removal failed, kept files only holding the whole content.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
        const std::string relative = fs::relative(entry.path(), folder_).string();
        const std::string leaf = entry.path().filename().string();
        if (before_.count(relative) != 0 || relative == "err" ||
            (kind_.old == nullptr && !kind_.fifo && relative == "f/" + std::string(kind_.file))) {
            continue;
        }
        if (startsWith(leaf, temporaryStart) && randomTail(leaf.substr(temporaryStart.size()))) {
            if (!abrupt && !removalFailed) {
                found.push_back("a temporary file was left: " + relative);
            }
        } else if (startsWith(leaf, keptStart) && randomTail(leaf.substr(keptStart.size()))) {
            kept.push_back(entry.path());
            if (fileText(entry.path()) != kContent) {
                found.push_back("a file named as holding the whole content does not: " + relative);
            }
        } else {
            found.push_back("an unknown file was left: " + relative);
        }
    }
    if (!isOld && !isNew) {
        if (kept.empty()) {
            found.push_back("the file is cut, and no file holds the whole content");
        } else if (!abrupt) {
            const std::string& said = signalled ? outcome.err : outcome.message;
            bool named = false;
            for (const fs::path& path : kept) {
                named = named || said.find(path.string()) != std::string::npos;
            }
            if (!named) found.push_back("the file is cut, and nothing says where its content is");
        }
    }
    if (failed && isOld && outcome.message.find("incomplete") != std::string::npos) {
        found.push_back("\"incomplete\" told of a file that is as it was");
    }
    if (failed && !kept.empty() &&
        outcome.message.find(kept.front().string()) == std::string::npos && !removalFailed) {
        found.push_back("a file holding the whole content was kept and not named");
    }

    // The reason, and where.
    if (failed && fault.failAt >= 0) {
        const std::string reason = std::strerror(fault.error);
        const bool locked =
            outcome.message.find("another run is writing it") != std::string::npos ||
            outcome.message.find("another run made it meanwhile") != std::string::npos;
        const bool refused = failedCall == k_access && fault.error == EACCES &&
                             outcome.message.find("no permission") != std::string::npos;
        const bool noFolder = failedCall == k_stat && fault.error == ENOENT &&
                              outcome.message.find("there is no folder") != std::string::npos;
        if (outcome.message.find(reason) == std::string::npos && !locked && !refused && !noFolder) {
            found.push_back("the message does not give the reason (" + reason + ")");
        }
        const std::string temporaryFolder = "in the temporary folder " + (folder_ / "tmp").string();
        const bool onTemporary = failedCall == k_fwrite || failedCall == k_fflush;
        if (kind_.away && onTemporary &&
            outcome.message.find(temporaryFolder) == std::string::npos) {
            found.push_back("a failure of the temporary file in TMPDIR is not told as TMPDIR's");
        }
        if (!kind_.away && outcome.message.find("temporary folder") != std::string::npos) {
            found.push_back("the temporary folder is blamed for the target's failure");
        }
    }
    return found;
}

// A folder of the test's own, and the plan shared with the children.
class FaultFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (plan != nullptr) {
            return;
        }
        void* shared = ::mmap(nullptr, sizeof(Plan), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        plan = static_cast<Plan*>(shared);
        // As a run started from a shell would have them, even where this
        // one was started ignoring them; before the first save, which sets
        // the writer's handlers.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal, SIG_DFL);
        }
    }
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("drovel-faults-" + std::to_string(::getpid()));
        fs::create_directories(base_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path base_;
};

class Faults : public FaultFolder, public ::testing::WithParamInterface<Kind> {};

std::string testName(const std::string& about) {
    std::string name;
    bool wordStart = true;
    for (char c : about) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

TEST_P(Faults, EveryCallFailedAndEveryEndKeepTheFileWholeAndSayWhy) {
    const Kind& kind = GetParam();
    int runs = 0;
    auto check = [&](const Fault& fault) {
        Trial run(base_ / std::to_string(runs++), kind);
        if (kind.appendOnly && !run.flagged()) {
            return std::vector<Seen>{};
        }
        const Outcome outcome = run.save(fault);
        for (const std::string& wrong : run.faults(fault, outcome)) {
            ADD_FAILURE() << kind.name << ", " << describe(fault, outcome.seen) << ": " << wrong
                          << (outcome.message.empty() ? "" : "\n  message: " + outcome.message);
        }
        return outcome.seen;
    };
    const std::vector<Seen> calls = check(Fault{});
    if (calls.empty()) {
        GTEST_SKIP() << "the file system or this user cannot make a folder append-only";
    }

    std::set<std::pair<int, void*>> sites;
    std::set<int> errors;
    int injected = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        sites.insert({calls[index].call, calls[index].site});
        for (const int error : kCallErrors[calls[index].call].errors) {
            Fault fault;
            fault.failAt = static_cast<int>(index);
            fault.error = error;
            check(fault);
            errors.insert(error);
            ++injected;
        }
    }
    int ends = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        for (const int how : {0, kByExit, SIGKILL, SIGTERM, SIGHUP, SIGINT}) {
            Fault fault;
            fault.endAt = static_cast<int>(index);
            fault.endHow = how;
            check(fault);
            ++ends;
        }
    }
    std::set<int> functions;
    for (const auto& site : sites)
        functions.insert(site.first);
    std::printf("%s: %zu calls at %zu call sites of %zu functions; %d failures injected (%zu "
                "errnos), %d ends\n",
                kind.name, calls.size(), sites.size(), functions.size(), injected, errors.size(),
                ends);
    RecordProperty("calls", static_cast<int>(calls.size()));
    RecordProperty("call_sites", static_cast<int>(sites.size()));
    RecordProperty("failures_injected", injected);
    RecordProperty("errnos", static_cast<int>(errors.size()));
    RecordProperty("ends", ends);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Faults, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             return testName(param.param.name);
                         });

// A disk that fills while a file is written in place, on a file system
// that reserves no space ahead (ext2): the part past the old end is
// written first, so the disk fills before the old content is touched, and
// the file is cut back to it. "incomplete" is not said of it.
TEST_F(FaultFolder, AFullDiskWithoutReservedSpaceLeavesTheOldContent) {
    const Kind& inPlace = *std::find_if(std::begin(kKinds), std::end(kKinds), [](const Kind& kind) {
        return std::string(kind.name) == "in place, growing";
    });
    const std::string target = (base_ / "0" / "f" / "r.csv").string();
    for (const bool toldFull : {false, true}) {
        Trial run(base_ / "0", inPlace);
        Fault fault;
        fault.noFallocate = true;
        fault.room = 4096;                      // the disk fills after 4096 bytes
        fault.freeBytes = toldFull ? 4096 : -1; // statvfs tells it, or does not
        const Outcome outcome = run.save(fault);
        EXPECT_EQ(outcome.message, "cannot write " + target + ": " + std::strerror(ENOSPC))
            << (toldFull ? "told full" : "filled meanwhile");
        EXPECT_EQ(fileText(target), kShortOld);
        EXPECT_EQ(fileText(base_ / "0" / "f" / "second.csv"), kShortOld);
        EXPECT_EQ(run.faults(fault, outcome), std::vector<std::string>{});
        if (toldFull) {
            EXPECT_EQ(outcome.writes, 0) << "told full, nothing is written";
        }
    }
}

} // namespace
