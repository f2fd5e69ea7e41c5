// Result files of the simulator (saved scenes, CSV, plots), written as they
// are made and put in place only when whole, the way an editor saves: the
// file the path names is the one written, whatever leads to it.
//
// - A symbolic link is followed to the file it names (relative links and
//   chains of links included); the link stays a link. A link to a file that
//   does not exist yet makes that file, when its folder exists.
// - A regular file is replaced by a temporary file written beside it, given
//   its mode, owner and group, and renamed over it at commit. Where that
//   would change the file, it is written in place instead, from the
//   finished temporary file: a file with more than one hard link (every
//   name of it then shows the new content), and one whose owner or group
//   the new file cannot be given (only root may give a file away). When the
//   folder takes no new file, the content waits in the system's temporary
//   folder and is written in place.
// - A file that is read-only (no write bit at all, or no write permission
//   for this user) is refused, even for root.
// - A device, a FIFO, and "-" (standard output) are written directly, as
//   the text comes; they are never replaced.
// - A new file gets the mode new files get (0666 less the umask).
// - The extended attributes of a replaced file (user.*, its access ACL)
//   are given to the new file before the rename; where they cannot be, the
//   file is written in place. A folder that takes no rename (append-only or
//   immutable, or one whose flags cannot be read) has its files written in
//   place too, the content waiting in the system's temporary folder, so
//   that nothing is left in it.
// - A new file is never renamed over a file made since it was found
//   missing, nor made over one: "another run made it meanwhile".
// - A file written in place is locked while it is written (an
//   open-file-description lock on Linux, LockFileEx on Windows): a second
//   run that finds it locked fails with "another run is writing it" and
//   leaves it to the first. Before a byte of it is written over, the
//   finished temporary file is renamed "NAME.whole-content.drovel-host-PID-
//   RANDOM" (no leading dot: it is a file to keep), the free space is
//   checked (statvfs) and reserved where the file system can, and the part
//   of the content past the file's old end is written first, so that a
//   disk that fills anyway fills before the old content is touched: the
//   file is cut back to it. SIGINT, SIGTERM and SIGHUP wait until the copy
//   is done. The kept file is removed once the target is whole; it stays
//   where a failure left the target cut, the message naming it ("the file
//   may be incomplete, its whole content is in ..."), and where the process
//   ended during the copy (by exit() or another thread's signal, which say
//   so on standard error, or by SIGKILL).
// Until commit the target is untouched; on any failure before it the
// temporary file is removed and the target is as it was. The temporary
// file is also removed when the process is ended by SIGINT, SIGTERM, SIGHUP
// or SIGPIPE, or by exit() (a module's, in the middle of a save). It is
// named ".NAME.drovel-host-PID-RANDOM" (for r.csv, of process 12345:
// ".r.csv.drovel-host-12345-a8Zk3q"), hidden, in the target's folder or the
// system's temporary folder, so that a person who finds one left by a
// killed process knows what made it and for which file; NAME is cut where
// the whole would be longer than the 255 bytes a folder takes in a name. A
// failure of the temporary file in the system's temporary folder names
// that folder, not the target's.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace drovel::output_file {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One result file. Text is written as it comes, so nothing is kept whole in
// memory; the target only changes at commit. A file that is destroyed
// without commit leaves the target as it was. Every failure throws
// FileError "cannot write PATH: reason".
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
    enum class Way {
        StandardOutput, // "-"
        Direct,         // a device or a FIFO: written as the text comes
        Replace,        // a temporary file beside the target, renamed over it
        Overwrite,      // a temporary file, copied over the target in place
    };
    // What an existing target had, to give to the file that replaces it.
    struct Attributes {
        bool existed = false;
        unsigned mode = 0; // on Windows, the file's attributes (hidden, archive)
        long long owner = -1, group = -1;
    };

    // "cannot write PATH: why", the link followed named.
    std::string failure(const std::string& why) const;
    [[noreturn]] void fail(const std::string& why) const;
    // The reason a write to the temporary file failed, with the folder it
    // is in when that is not the target's.
    std::string temporaryFailure(int error) const;
    void findTarget();
    void openDirect();
    void createTemporary();
    void replaceTarget();
    void overwriteTarget();
    void discard();

    std::string path_;      // as given, for messages
    std::string target_;    // the file the path names, links followed
    std::string temporary_; // the content until commit
    std::FILE* file_ = nullptr;
    Way way_ = Way::Replace;
    Attributes attributes_;
    // The temporary file goes to the system's temporary folder from the
    // start: the target's folder takes no rename.
    bool awayFromFolder_ = false;
    // The temporary file is in the system's temporary folder.
    bool temporaryAway_ = false;
};

// Whether two paths name one file: the same file (device and inode, links
// followed) when both exist; the same name, once links and "." and ".." are
// resolved, when either does not exist yet. "-", devices and FIFOs, which
// are written and never replaced, name no file here.
bool namesSameFile(const std::string& first, const std::string& second);

// Writes content as one result file.
void writeWholeFile(const std::string& path, std::string_view content);

// The whole file, bytes as they are. Throws FileError (a folder included).
std::string readWholeFile(const std::string& path);

} // namespace drovel::output_file
