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

// Beside the file, so that the rename stays within one file system and the
// folder's rules apply to it; the leading dot keeps it out of listings. The
// name is short and not made from the file's own, so that a file whose
// name is as long as the folder allows can still be replaced.
std::string temporaryName(const std::string& folder) {
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".dh";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int i = 0; i < 8; ++i) {
        name += kLetters[pick(random)];
    }
    return folder.empty() ? name : paths::textOf(paths::pathOf(folder) / name);
}

// A new temporary file in the folder; -1 with errno set when there is none.
int makeTemporaryIn(const std::string& folder, bool replacesAFile, std::string& temporary) {
    int descriptor = -1;
    for (int tries = 0; tries < 16 && descriptor < 0; ++tries) {
        temporary = temporaryName(folder);
        descriptor = openTemporary(temporary, replacesAFile);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    return descriptor;
}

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

void OutputFile::fail(const std::string& why) const {
    std::string where = path_;
    if (target_ != path_) {
        where += " (a link to " + target_ + ")";
    }
    throw FileError("cannot write " + where + ": " + why);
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
        if (!folder.empty() && !isFolder(folder)) {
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
        descriptor = makeTemporaryIn(folder, attributes_.existed, temporary_);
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
        descriptor = makeTemporaryIn(elsewhere, true, temporary_);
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
    if (failure.empty()) {
        failure = renameOver(temporary_, target_);
    }
    if (!failure.empty()) {
        removeFile(temporary_);
    }
    forgetTemporary(temporary_);
    if (!failure.empty()) {
        fail(failure);
    }
}

// The temporary file holds the whole content: only now is the target
// opened (made, for a new file in a folder that takes no rename), so that
// every failure until the first byte is copied leaves it as it was.
void OutputFile::overwriteTarget() {
    int error = flushError(file_);
    long long size = 0;
    if (error == 0) {
        if (std::fseek(file_, 0, SEEK_END) != 0 || (size = std::ftell(file_)) < 0 ||
            std::fseek(file_, 0, SEEK_SET) != 0) {
            error = errno;
        }
    }
    const int target = error == 0 ? openTarget(target_, !attributes_.existed) : -1;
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
        keepTemporary(descriptorOf(file_));
        std::fclose(file_);
        file_ = nullptr;
        forgetTemporary(temporary_);
        fail(reason(error) + "; the file is incomplete, its whole content is in " + temporary_);
    }
    discard();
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
