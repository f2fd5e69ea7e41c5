/*
 * Loads two shared libraries by path, the module and the floors, and reports a failure as a null
 * result with the reason in error. For the module the way leads from file to named server to
 * activation, which fills the table of entries that callers then use; each step needs the one
 * before. The module's path comes from the command line or a default set at build time.
 */
#include "bench/loaded_module.h"

#include <dlfcn.h>

#include <cstring>

#include "bench/bench_host.h"

namespace drovel::bench {

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error) {
    std::unique_ptr<LoadedModule> loaded(new LoadedModule());
    loaded->library_ = testhost::ModuleLibrary::open(path, error);
    if (!loaded->library_) {
        return nullptr;
    }
    loaded->activation_ =
        loaded->library_->findServer(DROVEL_CLASS_MOTION_HANDLER, DROVEL_SERVER_NAME);
    if (loaded->activation_ == nullptr) {
        error = path + " has no " DROVEL_CLASS_MOTION_HANDLER " server named " DROVEL_SERVER_NAME;
        return nullptr;
    }
    const int result = loaded->activation_(2, lookup(), &loaded->entries_, nullptr);
    if (result != DROVEL_ACTIVATION_SUCCESS) {
        error = path + ": the handler activation returned " + std::to_string(result);
        return nullptr;
    }
    return loaded;
}

const FloorEntries* openFloorLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    auto entry = reinterpret_cast<FloorLibraryEntry>(dlsym(handle, DROVEL_FLOOR_LIBRARY_ENTRY));
    if (entry == nullptr) {
        error = path + " exports no " DROVEL_FLOOR_LIBRARY_ENTRY;
        dlclose(handle);
        return nullptr;
    }
    // The handle stays open here: closing it would unload the code that the returned entries lead
    // to.
    return entry();
}

std::string modulePathFromArguments(int& argc, char** argv) {
    std::string path = DROVEL_MODULE_FILE;
    constexpr char kOption[] = "--module=";
    // kept is the next free slot behind the program name. With {p, --module=a, -x}, -x moves from
    // slot 2 to 1 and argc becomes 2. The last --module given wins.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0) {
            path = argv[i] + sizeof kOption - 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return path;
}

} // namespace drovel::bench
