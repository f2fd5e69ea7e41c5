/*
 * Activates a motion handler into a table filled beforehand with marker values, then judges from
 * those markers which entries the module wrote. The constructor fills the table, runs the
 * activation and copies the leading entries into a version-1 table. The calls that follow check
 * their entry against the markers before jumping to it, and where the two versions' signatures
 * differ they go through the table of the activated version. Nothing is thrown by a failed
 * activation itself; it shows in activationFault(), or as UnwrittenEntry at the first call that
 * needs an entry.
 */
#include "host/testhost/motion_handler.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/testhost/entry_call.h"

namespace drovel::testhost {

namespace {

// A value to stand in an entry: never called, only compared.
template <typename Entry>
void setSentinel(Entry& entry, std::uintptr_t value) {
    entry = reinterpret_cast<Entry>(value);
}

} // namespace

// Each entry gets a different value, so a module that copied one entry's marker into another would
// still show as having written it.
MotionHandlerTable MotionHandler::sentinels() {
    MotionHandlerTable table{};
    setSentinel(table.create, 0xE1);
    setSentinel(table.destroy, 0xE2);
    setSentinel(table.copy, 0xE3);
    setSentinel(table.load, 0xE4);
    setSentinel(table.save, 0xE5);
    setSentinel(table.evaluate, 0xE6);
    setSentinel(table.describe, 0xE7);
    return table;
}

// Copies the bytes of the first six entries, so both tables carry the same markers and can be
// compared after the same activation.
MotionHandlerTableV1 MotionHandler::version1Sentinels() {
    const MotionHandlerTable table = sentinels();
    MotionHandlerTableV1 leading{};
    std::memcpy(&leading, &table, sizeof leading);
    return leading;
}

namespace {

template <typename Entry>
char written(Entry entry, Entry sentinel) {
    // The marker is tested first, then null; any other value counts as written, whether or not it
    // points at a function.
    return entry == sentinel ? '-' : entry == nullptr ? '0' : 'w';
}

// Entries 1 to 6, which both versions have, each read under its version's type.
template <typename Table>
std::string writtenLeading(const Table& t, const Table& s) {
    return {written(t.create, s.create), written(t.destroy, s.destroy),
            written(t.copy, s.copy),     written(t.load, s.load),
            written(t.save, s.save),     written(t.evaluate, s.evaluate)};
}

} // namespace

// Gives seven letters for both versions. A version-1 module that fills its table and stays within
// it gives "wwwwww-"; a "w" in the last place shows that it wrote past its six entries.
std::string MotionHandler::writtenEntries() const {
    const MotionHandlerTable all = sentinels();
    const std::string leading =
        version_ == 1 ? writtenLeading(tableV1_, version1Sentinels()) : writtenLeading(table_, all);
    return leading + written(table_.describe, all.describe);
}

namespace {

constexpr const char* kEntryNames[] = {"create", "destroy",  "copy",    "load",
                                       "save",   "evaluate", "describe"};

// Tells a server that is listed with a null activation from one that is not listed, which
// findServer answers alike.
bool listsServer(const ModuleLibrary& module, const std::string& server) {
    for (const ServerRecord* record = module.descriptor().servers;
         record != nullptr && record->className != nullptr; ++record) {
        if (std::string_view(record->className) == DROVEL_CLASS_MOTION_HANDLER &&
            record->serverName != nullptr && server == record->serverName) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string MotionHandler::firstUnwritten() const {
    const std::string written = writtenEntries();
    // Version 1 has no describe entry, so the seventh letter must not count as missing there.
    const std::size_t entries = version_ == 1 ? 6 : 7;
    for (std::size_t i = 0; i < entries && i < written.size(); ++i) {
        if (written[i] != 'w') {
            return kEntryNames[i];
        }
    }
    return "";
}

// The order matters: each test assumes the earlier ones passed. A server that is not there also
// has result -1 and an unwritten table, and would otherwise be reported by those effects and not
// by their cause.
std::string MotionHandler::activationFault() const {
    if (!listed_) {
        return "is not there";
    }
    if (!activated_) {
        return "has no activation (its server record holds null)";
    }
    if (result_ != DROVEL_ACTIVATION_SUCCESS) {
        return "did not activate: result " + std::to_string(result_);
    }
    const std::string missing = firstUnwritten();
    return missing.empty() ? "" : "left entry " + missing + " unwritten";
}

// Entries count from 1 and the letters from 0, so entry 3 looks at written[2], copy. The caller
// must pass 1 to 7; the number is not checked.
void MotionHandler::requireWritten(int entry) const {
    const std::string written = writtenEntries();
    if (written[static_cast<std::size_t>(entry - 1)] != 'w') {
        throw UnwrittenEntry(
            std::string("the module's motion handler left entry ") + kEntryNames[entry - 1] +
            (written[static_cast<std::size_t>(entry - 1)] == '0' ? " null" : " unwritten") +
            " (activation result " + std::to_string(result_) + ", entries " + written +
            "), so the host cannot call it");
    }
}

MotionHandler::MotionHandler(const ModuleLibrary& module, Host& host, int version,
                             const std::string& server)
    : host_(host), version_(version), table_(sentinels()) {
    listed_ = listsServer(module, server);
    ServerActivation activation = module.findServer(DROVEL_CLASS_MOTION_HANDLER, server);
    activated_ = activation != nullptr;
    if (activation != nullptr) {
        // The host's table has room for seven entries whatever the version;
        // a version-1 module fills the first six as a version-1 table.
        result_ = host.activate(activation, version, &table_);
    }
    // Taken after the activation, so it holds what the module wrote. It is a copy: a later change
    // to table_ would not reach it.
    std::memcpy(&tableV1_, &table_, sizeof tableV1_);
}

void* MotionHandler::create() const {
    requireWritten(1);
    if (version_ == 1) {
        return callEntry("create", tableV1_.create, nullptr);
    }
    return callEntry("create", table_.create, nullptr, nullptr);
}

// Returns quietly where the other calls throw, so cleanup code can call it on a handler that never
// activated.
void MotionHandler::destroy(void* instance) const {
    if (writtenEntries()[1] != 'w') {
        return; // nothing it made can reach here: create was never called
    }
    callEntry("destroy", table_.destroy, instance);
}

const char* MotionHandler::copy(void* source, void* destination) const {
    requireWritten(3);
    // The version-1 entry takes no third argument, so it must be called through its own type.
    if (version_ == 1) {
        return callEntry("copy", tableV1_.copy, source, destination);
    }
    return callEntry("copy", table_.copy, source, destination, nullptr);
}

const char* MotionHandler::load(void* instance, const LoadStream& stream) const {
    requireWritten(4);
    return callEntry("load", table_.load, instance, &stream);
}

const char* MotionHandler::save(void* instance, const SaveStream& stream) const {
    requireWritten(5);
    return callEntry("save", table_.save, instance, &stream);
}

// The source lives until load returns, so the module must not keep the stream for later.
const char* MotionHandler::loadLines(void* instance, const std::vector<std::string>& lines) const {
    LineSource source(host_.trace, lines);
    return load(instance, source.stream());
}

// Gives back only the lines; a caller that needs what save returns calls save with a sink of its
// own.
std::vector<WrittenLine> MotionHandler::saveLines(void* instance) const {
    LineSink sink(host_.trace);
    save(instance, sink.stream());
    return sink.written();
}

Motion MotionHandler::evaluate(void* instance, ItemId follower, double time, int frame) const {
    requireWritten(6);
    return host_.evaluate(table_.evaluate, instance, follower, time, frame);
}

const char* MotionHandler::describe(void* instance) const {
    // Comes before the check, since a version-1 table rightly leaves entry 7 unwritten and would
    // throw there.
    if (version_ != 2) {
        return nullptr;
    }
    requireWritten(7);
    return callEntry("describe", table_.describe, instance);
}

} // namespace drovel::testhost
