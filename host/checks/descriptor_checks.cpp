// The module's export: the descriptor, its start-up and shutdown, its servers.
#include <cstdint>

#include "host/testhost/entry_call.h"
#include "host/checks/check_kit.h"

namespace drovel::checks {

namespace {

std::string hex(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 0xF];
    }
    return text;
}


// ---- descriptor

Outcome descriptorHeader(Context& context) {
    const ModuleDescriptor& d = context.module.descriptor();
    return same("version 2, machine type 0x00000300",
                "version " + std::to_string(d.version) + ", machine type " + hex(d.machine));
}

Outcome startupAndShutdown(Context& context) {
    const ModuleDescriptor& d = context.module.descriptor();
    if (d.startup == nullptr || d.shutdown == nullptr) {
        return fail("a start-up and a shutdown function", "a null function");
    }
    // The host calls start-up before anything else and takes null for a
    // failure; shutdown must be callable after it.
    void* first = callEntry(d.startup);
    void* second = callEntry(d.startup);
    callEntry(d.shutdown);
    if (first == nullptr || second == nullptr) {
        return fail("start-up gives a non-null value each time", "null");
    }
    return pass("start-up gives a non-null value each time, shutdown returns",
                "start-up gave " + hex(static_cast<std::uint32_t>(
                                       reinterpret_cast<std::uintptr_t>(first))));
}

// The server table a host reads: at most this many records before the end.
constexpr int kMostServers = 16;

Outcome serverTable(Context& context) {
    const ServerRecord* record = context.module.descriptor().servers;
    if (record == nullptr) {
        return fail("a server table", "none");
    }
    std::string got;
    int count = 0;
    for (; count < kMostServers; ++count, ++record) {
        if (record->className == nullptr && record->serverName == nullptr &&
            record->activate == nullptr) {
            break;
        }
        got += (count == 0 ? "" : ", ") + quoted(record->className) + " " +
               quoted(record->serverName) + (record->activate == nullptr ? " without activation" : "");
    }
    if (count == kMostServers) {
        got += ", and no all-null record within " + std::to_string(kMostServers);
    }
    return same("\"ItemMotionHandler\" \"Drovel\", \"ItemMotionInterface\" \"Drovel\"", got);
}

} // namespace

std::vector<Check> descriptorChecks() {
    return {
        {"descriptor", "header", descriptorHeader},
        {"descriptor", "startup-shutdown", startupAndShutdown},
        {"descriptor", "servers", serverTable},
    };
}

} // namespace drovel::checks
