// Loads a build of the module by path, as the host does, and reads its
// descriptor.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "plugin/hostapi/host.h"

namespace drovel::testhost {

class ModuleLibrary {
public:
    // The library at path, or null with a readable reason in error: it is
    // not a library for this machine (checked before the system's loader
    // sees it), does not load, has no `_mod_descrip`, or the descriptor's
    // sync word is wrong.
    static std::unique_ptr<ModuleLibrary> open(const std::string& path, std::string& error);
    // A module linked into this program (a fuzz target's, so that its
    // coverage reaches the fuzzer), found through its descriptor all the same.
    static std::unique_ptr<ModuleLibrary> linkedIn(const ModuleDescriptor& descriptor,
                                                   const std::string& name);
    ~ModuleLibrary();

    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    const ModuleDescriptor& descriptor() const { return *descriptor_; }
    const std::string& path() const { return path_; }
    // The activation of the server registered under that class and name, or
    // null.
    ServerActivation findServer(std::string_view className, std::string_view serverName) const;

private:
    ModuleLibrary(void* handle, const ModuleDescriptor* descriptor, std::string path)
        : handle_(handle), descriptor_(descriptor), path_(std::move(path)) {}

    void* handle_; // null for a module linked in
    const ModuleDescriptor* descriptor_;
    std::string path_;
};

} // namespace drovel::testhost
