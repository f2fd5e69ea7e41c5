// The calls of the result-file writer that differ between POSIX systems and
// Windows, one file each (output_file_posix.cpp, output_file_windows.cpp,
// the build takes the one of its system); output_file.cpp holds what they
// share, the writer itself.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/paths/system_path.h"

namespace drovel::output_file::system {

inline std::string reason(int error) {
    return std::strerror(error);
}

// 0 when everything written reached the file, else the reason as an errno.
inline int flushError(std::FILE* file) {
    errno = 0;
    if (std::fflush(file) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return std::ferror(file) ? EIO : 0;
}

inline std::string folderOf(const std::string& file) {
    return paths::textOf(paths::pathOf(file).parent_path());
}

// A folder as a message names it: "." for the current one.
inline std::string shownFolder(const std::string& folder) {
    return folder.empty() ? std::string(".") : folder;
}

// A new private file (mode 0600 where there are modes) when it is to
// replace an existing one, else one with the mode new files get; never an
// existing file. A descriptor, or -1 with errno set.
int openTemporary(const std::string& path, bool replacesAFile);
// The target itself, for writing in place: an existing file, or a new one
// (O_EXCL) when create is set.
int openTarget(const std::string& path, bool create);
// The temporary file stays when it is closed: it is about to be renamed
// over the target, or holds the only whole copy. Until then it is removed
// with its last handle where the system can do so (Windows), so that a
// process ended with no chance to clean up leaves none. 0, else -1 with
// errno set.
int keepTemporary(int descriptor);
// 0 when the file is gone, else -1.
int removeFile(const std::string& path);
// An existing file, for reading.
int openToRead(const std::string& path);
long writeSome(int descriptor, const char* data, std::size_t size);
int truncateTo(int descriptor, long long size);
int syncToDisk(int descriptor);
int closeDescriptor(int descriptor);
std::FILE* openStream(int descriptor, const char* mode);
// Space for size bytes before the first byte of the old content is
// written over; 0 where the system cannot reserve it ahead.
int reserveSpace(int descriptor, long long size);
int descriptorOf(std::FILE* file);
// Standard output made to take the bytes as they are, with no line ends
// made CR LF (Windows); the mode to give back, or -1 where nothing changed.
int binaryStandardOutput();
void restoreStandardOutput(int mode);

// What a path names, links followed (the chain of symbolic links on POSIX
// systems, the system's own resolution on Windows).
struct TargetFacts {
    enum class Kind {
        Missing, // nothing yet, or a dangling link: a new file
        Folder,
        Socket,
        Device, // a device or a FIFO, written and never replaced
        Regular,
    };
    Kind kind = Kind::Missing;
    std::string target;  // the file the path names
    std::string failure; // why it cannot even be looked at; empty when it can
    // Of a regular file: why this user may not write it (empty when they
    // may), its mode (on Windows, its attributes), owner and group (-1 where
    // there are none), and whether it has more than one hard link.
    std::string refusal;
    unsigned mode = 0;
    long long owner = -1, group = -1;
    bool manyLinks = false;
};
TargetFacts examineTarget(const std::string& path);
// Whether nothing can be made in the folder at all (immutable).
bool folderIsImmutable(const std::string& folder);

// What a replaced file had, given to the file that replaces it, each 0 (or
// true) when done or where the system has no such thing; else -1 (false)
// with errno set. The owner and group first: a change of owner clears the
// set-id bits, and an access ACL's mask is the mode's group bits.
int giveOwner(int descriptor, long long owner, long long group);
bool copyExtendedAttributes(const std::string& from, int to);
int giveMode(int descriptor, unsigned mode);
// The attributes a user sets (hidden, archive) given to the closed file
// (Windows).
void giveAttributes(const std::string& path, unsigned attributes);
// Renames from over to; the reason when it fails, else empty.
std::string renameOver(const std::string& from, const std::string& to);
// Renames from to a name where nothing is; the reason when it fails, with
// errno EEXIST when something has been made there since, else empty.
std::string renameAsNew(const std::string& from, const std::string& to);

bool isFolder(const std::string& path);
// The folder a temporary file goes to when the target's folder takes none:
// TMPDIR, else /tmp (on Windows, the user's temporary folder).
std::string temporaryFolder();
// Whether a new file may be renamed over one in the folder (not so in an
// append-only or immutable folder, which still lets a file be written).
bool folderTakesRenames(const std::string& folder);

// A temporary file to remove should the process be ended by a signal
// before it is put in place or removed; forget it once it is gone.
void rememberTemporary(const std::string& path);
void forgetTemporary(const std::string& path);
// At a user's stop that reaches the process by another way than the
// system's own (a watched command's parent on Windows, whose child no
// console event may reach): what the system's handler would remove, once a
// file being written in place is whole. Nothing on POSIX systems, where the
// signal itself reaches the process.
void removeTemporariesAtStop();
// A line for standard error should the process end (by a signal, or exit())
// while a file is written in place: where its whole content is kept.
void rememberNote(const std::string& line);
void forgetNote(const std::string& line);

// The signals that end a run (SIGINT, SIGTERM, SIGHUP) held while a file
// is written in place, so that it is never left cut; one that came in the
// meantime acts when they are let go (nothing on Windows).
void holdEndingSignals();
void releaseEndingSignals();

// The process's id, for the names of its temporary files.
long long processId();
// The target locked for writing, so that two runs never mix their content
// in it (an open-file-description lock on Linux, LockFileEx on Windows);
// released by unlock (Windows may keep a lock a while past the close), or
// when the descriptor is closed. 0 when locked, or where the file system
// has no such locks; else -1 with errno set, EAGAIN when another process
// holds the lock.
int lockForWriting(int descriptor);
void unlock(int descriptor);
// The file's size, or -1 with errno set.
long long sizeOf(int descriptor);
// The bytes free for this user on the descriptor's file system; -1 where
// that cannot be told.
long long freeSpace(int descriptor);
// 0 once the descriptor is at offset, else -1 with errno set.
int seekTo(int descriptor, long long offset);

// The file's identity (device and inode, or volume and index), links
// followed; false when the path names no file or one that is not regular.
struct FileIdentity {
    unsigned long long device = 0, index = 0;
    bool operator==(const FileIdentity&) const = default;
};
bool regularFileIdentity(const std::string& path, FileIdentity& identity);
// Whether the path names something that is neither missing nor a regular
// file (a device, a FIFO, a folder).
bool namesSomethingElse(const std::string& path);
// Names compared as the file system compares them: byte for byte, or
// ignoring case on Windows.
bool sameName(const std::string& first, const std::string& second);

} // namespace drovel::output_file::system
