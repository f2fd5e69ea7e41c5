// The result-file writer: the target found, the temporary file, the
// writes, the commit, the rename over the target and the writing in place.
// What the systems do differently is in output_file_system.h.
#include "host/output_file/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "host/output_file/output_file_system.h"

namespace drovel::output_file {

using namespace system;

namespace {

namespace fs = std::filesystem;

constexpr char kMadeMeanwhile[] = "another run made it meanwhile";

// The most bytes a folder takes in one name.
constexpr std::size_t kLongestName = 255;

// A name in the folder made from the target's file name, "BEFORE" NAME
// "AFTER-PID-RANDOM", the target's name cut (at a whole UTF-8 character)
// where the whole would be longer than a folder takes.
std::string sideName(const std::string& folder, const std::string& target, const char* before,
                     const char* after) {
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string tail = std::string(after) + std::to_string(processId()) + "-";
    for (int i = 0; i < 6; ++i) {
        tail += kLetters[pick(random)];
    }
    std::string name = paths::textOf(paths::pathOf(target).filename());
    const std::size_t room = kLongestName - std::strlen(before) - tail.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    name = before + name + tail;
    return folder.empty() ? name : paths::textOf(paths::pathOf(folder) / name);
}

// ".r.csv.drovel-host-12345-a8Zk3q" for r.csv: hidden, and telling a person
// who finds one left by a process that was killed what made it, for which
// file and in which process. Made beside the file, so that the rename stays
// within one file system and the folder's rules apply to it.
std::string temporaryName(const std::string& folder, const std::string& target) {
    return sideName(folder, target, ".", ".drovel-host-");
}

// "r.csv.whole-content.drovel-host-12345-a8Zk3q": the finished temporary
// file while the target is written in place, shown in listings and never
// taken for a temporary file (it has no leading dot).
std::string keptName(const std::string& folder, const std::string& target) {
    return sideName(folder, target, "", ".whole-content.drovel-host-");
}

// A new temporary file for the target in the folder; -1 with errno set
// when there is none.
int makeTemporaryIn(const std::string& folder, const std::string& target, bool replacesAFile,
                    std::string& temporary) {
    int descriptor = -1;
    for (int tries = 0; tries < 16 && descriptor < 0; ++tries) {
        temporary = temporaryName(folder, target);
        descriptor = openTemporary(temporary, replacesAFile);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    return descriptor;
}

// All of size bytes, or -1 with errno set; done counts the bytes written.
int writeAll(int descriptor, const char* data, std::size_t size, long long& done) {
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
        done += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The name a path leads to once every symbolic link along it is followed
// and "." and ".." are resolved, for a file that may not exist yet.
fs::path resolvedName(const std::string& path) {
    std::error_code error;
    fs::path name = fs::absolute(paths::pathOf(path), error);
    if (error) {
        name = paths::pathOf(path);
    }
    for (int links = 0; links < 40; ++links) {
        if (!fs::is_symlink(fs::symlink_status(name, error))) {
            break;
        }
        const fs::path text = fs::read_symlink(name, error);
        if (error) {
            break;
        }
        name = text.is_absolute() ? text : name.parent_path() / text;
    }
    const fs::path resolved = fs::weakly_canonical(name, error);
    return (error ? name : resolved).lexically_normal();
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
        removeFile(temporary_);
        forgetTemporary(temporary_);
    }
}

std::string OutputFile::failure(const std::string& why) const {
    std::string where = path_;
    if (target_ != path_) {
        where += " (a link to " + target_ + ")";
    }
    return "cannot write " + where + ": " + why;
}

void OutputFile::fail(const std::string& why) const {
    throw FileError(failure(why));
}

void OutputFile::findTarget() {
    if (path_ == "-") {
        way_ = Way::StandardOutput;
        return;
    }
    if (path_.empty()) {
        fail("no file name");
    }
    const TargetFacts facts = examineTarget(path_);
    target_ = facts.target;
    if (!facts.failure.empty()) {
        fail(facts.failure);
    }
    switch (facts.kind) {
    case TargetFacts::Kind::Missing: {
        // A new file, or one that a dangling link names: made where the path
        // leads, when that folder exists.
        const std::string folder = folderOf(target_);
        errno = 0;
        if (!folder.empty() && !isFolder(folder)) {
            if (errno != 0 && errno != ENOENT && errno != ENOTDIR) {
                fail("cannot look at the folder " + folder + ": " + reason(errno));
            }
            fail("there is no folder " + folder);
        }
        // Told now, not after the run: no file can be made there.
        if (folderIsImmutable(folder)) {
            fail("the folder " + shownFolder(folder) + " is immutable, no file can be made in it");
        }
        way_ = Way::Replace;
        if (!folderTakesRenames(folder)) {
            way_ = Way::Overwrite;
            awayFromFolder_ = true;
        }
        return;
    }
    case TargetFacts::Kind::Folder: fail("it is a folder");
    case TargetFacts::Kind::Socket: fail("it is a socket");
    case TargetFacts::Kind::Device: way_ = Way::Direct; return;
    case TargetFacts::Kind::Regular: break;
    }
    if (!facts.refusal.empty()) {
        fail(facts.refusal);
    }
    attributes_ = Attributes{true, facts.mode, facts.owner, facts.group};
    way_ = facts.manyLinks ? Way::Overwrite : Way::Replace;
    // An append-only folder would take the temporary file but neither the
    // rename nor its removal: it is never made there.
    if (!folderTakesRenames(folderOf(target_))) {
        way_ = Way::Overwrite;
        awayFromFolder_ = true;
    }
}

void OutputFile::openDirect() {
    const int descriptor = openTarget(target_, false);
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
    const std::string folder = folderOf(target_);
    int descriptor = -1;
    std::string refusal; // why the target's folder took none
    if (!awayFromFolder_) {
        descriptor = makeTemporaryIn(folder, target_, attributes_.existed, temporary_);
        // A folder that takes no new file (no permission, or immutable) may
        // still hold a file this user may write: the content waits in the
        // system's temporary folder and is then written in place.
        if (descriptor < 0) {
            const int error = errno;
            refusal =
                "cannot make a temporary file in " + shownFolder(folder) + ": " + reason(error);
            if (!attributes_.existed || (error != EACCES && error != EPERM)) {
                temporary_.clear();
                fail(refusal);
            }
        }
    }
    if (descriptor < 0) {
        way_ = Way::Overwrite;
        const std::string elsewhere = temporaryFolder();
        descriptor = makeTemporaryIn(elsewhere, target_, true, temporary_);
        temporaryAway_ = true;
        if (descriptor < 0) {
            const std::string why = shownFolder(elsewhere) + ": " + reason(errno);
            temporary_.clear();
            fail(refusal.empty() ? "cannot make a temporary file in " + why
                                 : refusal + ", nor in " + why);
        }
    }
    rememberTemporary(temporary_);
    file_ = openStream(descriptor, "w+b");
    if (file_ == nullptr) {
        const int error = errno;
        closeDescriptor(descriptor);
        removeFile(temporary_);
        forgetTemporary(temporary_);
        fail(reason(error));
    }
}

void OutputFile::write(std::string_view text) {
    if (file_ == nullptr) {
        fail("the file is already closed");
    }
    // The bytes as they are, as in a file: no line ends made CR LF.
    const int oldMode = way_ == Way::StandardOutput ? binaryStandardOutput() : -1;
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    const int error = errno;
    if (oldMode != -1) {
        restoreStandardOutput(oldMode);
    }
    if (!written) {
        fail(temporaryFailure(error));
    }
}

std::string OutputFile::temporaryFailure(int error) const {
    return temporaryAway_ ? "in the temporary folder " + shownFolder(folderOf(temporary_)) + ": " +
                                reason(error)
                          : reason(error);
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

void OutputFile::replaceTarget() {
    const int descriptor = descriptorOf(file_);
    int error = flushError(file_);
    if (error == 0 && syncToDisk(descriptor) != 0) {
        error = errno;
    }
    if (error == 0 && attributes_.existed) {
        // Only root can give a file away; when the owner (or the group)
        // cannot be kept, the file is written in place instead, which
        // keeps them and everything else the file carries. So it is when
        // an extended attribute cannot be given to the new file.
        if (giveOwner(descriptor, attributes_.owner, attributes_.group) != 0) {
            if (errno == EPERM) {
                overwriteTarget();
                return;
            }
            error = errno;
        }
        if (error == 0 && !copyExtendedAttributes(target_, descriptor)) {
            overwriteTarget();
            return;
        }
    }
    // After the owner and the ACL: a change of owner clears the set-id
    // bits, and the ACL's mask is the mode's group bits.
    if (error == 0 && attributes_.existed && giveMode(descriptor, attributes_.mode) != 0) {
        error = errno;
    }
    if (error == 0 && keepTemporary(descriptor) != 0) {
        error = errno;
    }
    if (std::fclose(file_) != 0 && error == 0) {
        error = errno;
    }
    file_ = nullptr;
    std::string failure = error != 0 ? reason(error) : std::string();
    if (failure.empty() && attributes_.existed) {
        giveAttributes(temporary_, attributes_.mode);
    }
    if (failure.empty() && attributes_.existed) {
        failure = renameOver(temporary_, target_);
    } else if (failure.empty()) {
        // A file found missing is never put in place over one made since:
        // it may be a link, or a file of many names.
        failure = renameAsNew(temporary_, target_);
        if (!failure.empty() && errno == EEXIST) {
            failure = kMadeMeanwhile;
        }
    }
    if (!failure.empty()) {
        removeFile(temporary_);
    }
    forgetTemporary(temporary_);
    if (!failure.empty()) {
        fail(failure);
    }
}

// The temporary file holds the whole content. It is renamed to say so
// before the target is touched, the signals that end a run wait until the
// copy is done, and the part of the content past the old end is written
// first: a disk that fills (on a file system that reserves no space ahead)
// then fills before a byte of the old content is written over, and the
// file is cut back to what it was. The target is opened only now (made,
// for a new file in a folder that takes no rename) and locked, so that two
// runs never write it at once.
void OutputFile::overwriteTarget() {
    const int content = descriptorOf(file_);
    int error = flushError(file_);
    if (error == 0 && syncToDisk(content) != 0) {
        error = errno;
    }
    const long long size = error == 0 ? sizeOf(content) : -1;
    if (error == 0 && size < 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
        fail(temporaryFailure(error));
    }

    // Closed for the rename (Windows renames no open file), then read from
    // its new name.
    holdEndingSignals();
    const std::string kept = keptName(folderOf(temporary_), target_);
    error = keepTemporary(content) != 0 ? errno : 0;
    if (std::fclose(file_) != 0 && error == 0) {
        error = errno;
    }
    file_ = nullptr;
    if (const std::string why = error != 0 ? temporaryFailure(error) : renameOver(temporary_, kept);
        !why.empty()) {
        removeFile(temporary_);
        forgetTemporary(temporary_);
        releaseEndingSignals();
        fail("cannot keep its content in " + kept + " while it is written in place: " + why);
    }
    forgetTemporary(temporary_);
    temporary_ = kept;
    const int reading = openToRead(kept);
    file_ = reading >= 0 ? openStream(reading, "rb") : nullptr;
    if (file_ == nullptr) {
        error = errno;
        if (reading >= 0) {
            closeDescriptor(reading);
        }
        removeFile(kept);
        temporary_.clear();
        releaseEndingSignals();
        fail(reason(error));
    }

    // Told should the process end meanwhile with the file cut: by a signal
    // another thread takes (this one holds them), or by exit().
    const std::string note =
        failure("ended while it was written in place; its whole content is in " + kept) + "\n";
    rememberNote(note);
    const bool made = !attributes_.existed;
    const int target = openTarget(target_, made);
    bool touched = false; // the target is no longer as it was
    std::string why;
    long long oldSize = 0;
    bool locked = false;
    if (target < 0) {
        // A new file that another run made since it was found missing.
        why = made && errno == EEXIST ? kMadeMeanwhile : reason(errno);
    } else if (!(locked = lockForWriting(target) == 0)) {
        why = errno == EAGAIN ? "another run is writing it" : reason(errno);
    } else if (!made && (oldSize = sizeOf(target)) < 0) {
        why = reason(errno);
    } else if (const long long room = size > oldSize ? freeSpace(target) : -1;
               room >= 0 && room < size - oldSize) {
        why = reason(ENOSPC);
    } else if (reserveSpace(target, size) != 0) {
        why = reason(errno);
    }

    char buffer[1 << 16];
    long long written = 0;
    // The content's bytes from first to last (excluded), to the same place
    // in the target; 0, or the errno of the failure.
    auto copy = [&](long long first, long long last) {
        if (seekTo(target, first) != 0 ||
            std::fseek(file_, static_cast<long>(first), SEEK_SET) != 0) {
            return errno;
        }
        for (long long at = first; at < last;) {
            errno = 0;
            const std::size_t got = std::fread(
                buffer, 1, static_cast<std::size_t>(std::min<long long>(sizeof buffer, last - at)),
                file_);
            if (got == 0) {
                return errno != 0 ? errno : EIO; // the temporary file was cut
            }
            if (writeAll(target, buffer, got, written) != 0) {
                return errno;
            }
            at += static_cast<long long>(got);
        }
        return 0;
    };
    // Until a byte of the old content is written over, a failure cuts the
    // file back to its old end, which leaves it as it was.
    auto cutBack = [&] { return written == 0 || truncateTo(target, oldSize) == 0; };
    if (why.empty() && size > oldSize) {
        if (const int failed = copy(oldSize, size)) {
            why = reason(failed);
            touched = !cutBack();
        }
    }
    if (why.empty()) {
        const long long pastTheOldEnd = written;
        int failed = copy(0, std::min(size, oldSize));
        const bool overOld = written > pastTheOldEnd;
        if (failed == 0 && size < oldSize && truncateTo(target, size) != 0) {
            failed = errno;
        }
        if (failed == 0 && syncToDisk(target) != 0) {
            failed = errno;
            touched = true;
        }
        if (failed != 0) {
            why = reason(failed);
            touched = touched || overOld || !cutBack();
        }
    }
    if (locked) {
        unlock(target);
    }
    if (target >= 0 && closeDescriptor(target) != 0 && why.empty()) {
        why = reason(errno);
        touched = true;
    }
    // A file made for nothing is removed; an append-only folder keeps it.
    if (!why.empty() && made && target >= 0 && removeFile(target_) != 0) {
        touched = true;
    }
    if (why.empty() || !touched) {
        forgetNote(note);
        discard();
        releaseEndingSignals();
        if (!why.empty()) {
            fail(why);
        }
        return;
    }
    std::fclose(file_);
    file_ = nullptr;
    temporary_.clear();
    // A signal that came meanwhile ends the process here, the note told.
    releaseEndingSignals();
    forgetNote(note);
    fail(why + "; the file may be incomplete, its whole content is in " + kept);
}

bool namesSameFile(const std::string& first, const std::string& second) {
    if (first == "-" || second == "-" || namesSomethingElse(first) || namesSomethingElse(second)) {
        return false;
    }
    FileIdentity one, other;
    const bool firstExists = regularFileIdentity(first, one);
    const bool secondExists = regularFileIdentity(second, other);
    if (firstExists && secondExists) {
        return one == other;
    }
    if (firstExists != secondExists) {
        return false;
    }
    return sameName(paths::textOf(resolvedName(first)), paths::textOf(resolvedName(second)));
}

void writeWholeFile(const std::string& path, std::string_view content) {
    OutputFile file(path);
    file.write(content);
    file.commit();
}

std::string readWholeFile(const std::string& path) {
    if (isFolder(path)) {
        throw FileError("cannot read " + path + ": it is a folder");
    }
    std::ifstream in(paths::openable(path), std::ios::binary);
    if (!in) {
        throw FileError("cannot read " + path + ": " + paths::readFailure(path));
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        throw FileError("cannot read " + path);
    }
    return content.str();
}

} // namespace drovel::output_file
