// A build of the module, loaded by path as the host loads it, with its motion
// handler activated against the bench host.
#pragma once

#include <memory>
#include <string>

#include "bench/floors.h"
#include "host/testhost/module_library.h"
#include "plugin/hostapi/host.h"

namespace drovel::bench {

// The callback table of an activated handler.
using HandlerEntries = MotionHandlerTable;

class LoadedModule {
public:
    // The module at path with "ItemMotionHandler" "Drovel" activated for
    // interface version 2, or null with the reason in error.
    static std::unique_ptr<LoadedModule> open(const std::string& path, std::string& error);

    const HandlerEntries& entries() const { return entries_; }
    ServerActivation handlerActivation() const { return activation_; }

private:
    LoadedModule() = default;

    std::unique_ptr<testhost::ModuleLibrary> library_;
    ServerActivation activation_ = nullptr;
    HandlerEntries entries_{};
};

// bench/floors.so, loaded by path and kept for the life of the program, or
// null with the reason in error.
const FloorEntries* openFloorLibrary(const std::string& path, std::string& error);

// The module this build made: build/native/drovel.p, unless the command line
// has --module=PATH, which is then taken out of argv.
std::string modulePathFromArguments(int& argc, char** argv);

} // namespace drovel::bench
