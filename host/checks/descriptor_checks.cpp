// The module's export: the descriptor, its start-up and shutdown, its servers.
#include <cstdint>

#include "host/checks/check_kit.h"
#include "host/testhost/entry_call.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

std::string hexOf(const void* pointer) {
    return hex(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)), 8);
}

// ---- descriptor

Outcome descriptorHeader(Context& context) {
    const ModuleDescriptor& d = context.module.descriptor();
    return same("sync word 0x04121994, version 2, machine type 0x00000300",
                "sync word " + hex(d.syncWord, 8) + ", version " + std::to_string(d.version) +
                    ", machine type " + hex(d.machine, 8));
}

Outcome startupAndShutdown(Context& context) {
    const ModuleDescriptor& d = context.module.descriptor();
    if (d.startup == nullptr || d.shutdown == nullptr) {
        return fail("a start-up and a shutdown function", "a null function");
    }
    // The host calls start-up before anything else and takes null for a
    // failure; the module keeps no state in either, so the order and the
    // number of calls change nothing.
    std::string got = "start-up gave";
    for (int call = 0; call < 3; ++call) {
        got += " " + hexOf(callEntry("start-up", d.startup));
    }
    callEntry("shutdown", d.shutdown);
    got += ", after shutdown " + hexOf(callEntry("start-up", d.startup));
    Rig rig(context.module);
    got += "; a handler activation after shutdown gave " +
           std::to_string(rig.handler.activationResult());
    return same("start-up gave 0x00000004 0x00000004 0x00000004, after shutdown 0x00000004; "
                "a handler activation after shutdown gave 0",
                got);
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
               quoted(record->serverName) +
               (record->activate == nullptr ? " without activation" : "");
    }
    if (count == kMostServers) {
        got += ", and no all-null record within " + std::to_string(kMostServers);
    }
    // Each server is activated with a different host record (a handler
    // table, an instance), so one function cannot serve both.
    const ServerRecord* servers = context.module.descriptor().servers;
    if (count >= 2 && servers[0].activate != nullptr &&
        servers[0].activate == servers[1].activate) {
        got += ", both with the same activation";
    }
    return same("\"ItemMotionHandler\" \"Drovel\", \"ItemMotionInterface\" \"Drovel\"", got);
}

// Not the module's doing: whether this host really enters the module with
// the stack as the run asks (4, 8 or 12 bytes off a 16-byte boundary), so
// that a run under that condition checks what it says it does.
Outcome stackOffsetAsAsked(Context&) {
#if defined(_WIN32) && defined(__i386__)
    return same("the module entered with its stack " +
                    std::to_string(testhost::entryStackOffset()) +
                    " bytes off alignment, as this run asks",
                "the module entered with its stack " +
                    std::to_string(testhost::observedEntryStackOffset()) +
                    " bytes off alignment, as this run asks");
#else
    return skip("the module entered with its stack off alignment, as the run asks",
                "only the 32-bit Windows host enters a module with its stack off alignment");
#endif
}

} // namespace

std::vector<CheckRow> descriptorChecks() {
    return {
        {"header",
         "The descriptor's sync word, version and machine type are the ones the host accepts.",
         descriptorHeader},
        {"startup-shutdown",
         "Start-up gives the same nonzero value each time, shutdown changes nothing, and the "
         "handler still activates after it.",
         startupAndShutdown},
        {"servers",
         "The server table lists the Drovel motion handler and its options panel, each "
         "with an activation of its own.",
         serverTable},
        {"entry-stack-offset",
         "The module works when entered with its stack off 16-byte alignment, as a 32-bit host may "
         "enter it.",
         stackOffsetAsAsked},
    };
}

} // namespace drovel::checks
