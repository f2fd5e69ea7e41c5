// The host's view of an activated motion handler: its callback table, called
// through the entry types of the interface version it was activated with.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/testhost/module_library.h"
#include "host/testhost/streams.h"
#include "host/testhost/test_host.h"

namespace drovel::testhost {

// A call of an entry the module did not write.
class UnwrittenEntry : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MotionHandler {
public:
    // Activates the module's "ItemMotionHandler" server of that name with
    // that interface version; the table starts out filled with sentinels so
    // that a test sees which entries the module wrote.
    MotionHandler(const ModuleLibrary& module, Host& host, int version = 2,
                  const std::string& server = DROVEL_SERVER_NAME);

    // The activation's result; -1 when the module has no such server.
    int activationResult() const { return result_; }
    // Whether the module lists a server of that name (whose activation may
    // still be null or fail).
    bool listed() const { return listed_; }
    // The first entry of this version's table that the module left as the
    // host filled it or set to null ("create", ...); empty when it wrote
    // them all.
    std::string firstUnwritten() const;
    // Why this handler cannot be called, for a message after "its Drovel
    // motion handler ": "did not activate: result 1", "left entry create
    // unwritten", "has no activation"; empty when it activated with every
    // entry written.
    std::string activationFault() const;
    int version() const { return version_; }
    // The table as the module left it, read as a version-2 table; a
    // version-1 handler's six entries are in version1Table().
    const MotionHandlerTable& table() const { return table_; }
    const MotionHandlerTableV1& version1Table() const { return tableV1_; }
    // What the host puts into every entry before the activation: values
    // that are never called, only compared, so a test sees which entries
    // the module wrote.
    static MotionHandlerTable sentinels();
    static MotionHandlerTableV1 version1Sentinels();
    // Entry by entry, 1 to 7: w written, - left as the host filled it, 0 set
    // to null. A version-1 handler's first six are read as its own table.
    std::string writtenEntries() const;

    // Each call first makes sure the module wrote that entry: one left as
    // the host filled it, or null, throws UnwrittenEntry rather than being
    // jumped to (destroy does nothing then).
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
    // Throws UnwrittenEntry when the entry (1 to 7) was not written.
    void requireWritten(int entry) const;

    Host& host_;
    bool listed_ = false;
    bool activated_ = false;
    int version_;
    int result_ = -1;
    MotionHandlerTable table_{};
    MotionHandlerTableV1 tableV1_{};
};

} // namespace drovel::testhost
