// The host's view of an activated motion handler: its callback table, called
// through the entry types of the interface version it was activated with.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "host/module_library.h"
#include "host/streams.h"

namespace drovel::host {

class MotionHandler {
public:
    // Activates the module's "ItemMotionHandler" server of that name with
    // that interface version; the table starts out filled with sentinels so
    // that a test sees which entries the module wrote.
    MotionHandler(const ModuleLibrary& module, Host& host, int version = 2,
                  const std::string& server = "Drovel");

    // The activation's result; -1 when the module has no such server.
    int activationResult() const { return result_; }
    int version() const { return version_; }
    const MotionHandlerTable& table() const { return table_; }
    static HostFunction sentinel(int entry);

    void* create() const;
    void destroy(void* instance) const;
    const char* copy(void* source, void* destination) const;
    const char* load(void* instance, const LoadStream& stream) const;
    const char* save(void* instance, const SaveStream& stream) const;
    // Load from these lines, and save into a list of lines, through the
    // host's streams; the calls go into the host's trace.
    const char* loadLines(void* instance, const std::vector<std::string>& lines) const;
    std::vector<WrittenLine> saveLines(void* instance) const;
    Motion evaluate(void* instance, ItemId follower, double time, int frame = 0) const;
    // Version 2 only; null for a version-1 handler.
    const char* describe(void* instance) const;

private:
    template <typename Entry>
    Entry entry(int number) const {
        return reinterpret_cast<Entry>(table_.entry[number - 1]);
    }

    Host& host_;
    int version_;
    int result_ = -1;
    MotionHandlerTable table_{};
};

} // namespace drovel::host
