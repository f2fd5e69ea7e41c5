/*
 * Sorts a path by what lies there, hands a regular file's bytes to the check of this platform's
 * library format, and turns the reason that comes back into one message.
 */
#include "host/testhost/module_file_check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/paths/system_path.h"
#include "host/testhost/module_file_format.h"

namespace drovel::testhost {

bool checkModuleFile(const std::string& path, std::string& error) {
    std::string reason;
    const paths::Kind kind = paths::kindOf(path, reason);
    std::string problem;
    // Nothing there to judge, so the message carries the lookup's own reason and not the "not a
    // loadable module" wording.
    if (kind == paths::Kind::Missing) {
        error = "cannot load " + path + ": " + reason;
        return false;
    }
    if (kind == paths::Kind::Folder) {
        problem = "it is a folder";
    } else if (kind != paths::Kind::Regular) {
        problem = "it is not a regular file";
    } else {
        module_file::FileBytes file(path);
        if (!file.opened()) {
            error = "cannot load " + path + ": " + paths::readFailure(path);
            return false;
        }
#if defined(_WIN32)
        problem = module_file::peProblem(file);
#else
        problem = module_file::elfProblem(file);
#endif
    }
    // An empty problem means the format check found nothing wrong; error is left untouched then.
    if (problem.empty()) {
        return true;
    }
    error = path + ": not a loadable module for this machine: " + problem;
    return false;
}

} // namespace drovel::testhost
