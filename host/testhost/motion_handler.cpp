#include "host/testhost/motion_handler.h"

#include <cstdint>
#include <cstring>

#include "host/testhost/entry_call.h"

namespace drovel::host {

namespace {

// A value to stand in an entry: never called, only compared.
template <typename Entry>
void setSentinel(Entry& entry, std::uintptr_t value) {
    entry = reinterpret_cast<Entry>(value);
}

} // namespace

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

MotionHandlerTableV1 MotionHandler::version1Sentinels() {
    const MotionHandlerTable table = sentinels();
    MotionHandlerTableV1 leading{};
    std::memcpy(&leading, &table, sizeof leading);
    return leading;
}

namespace {

template <typename Entry>
char written(Entry entry, Entry sentinel) {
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

std::string MotionHandler::writtenEntries() const {
    const MotionHandlerTable all = sentinels();
    const std::string leading =
        version_ == 1 ? writtenLeading(tableV1_, version1Sentinels()) : writtenLeading(table_, all);
    return leading + written(table_.describe, all.describe);
}

MotionHandler::MotionHandler(const ModuleLibrary& module, Host& host, int version,
                             const std::string& server)
    : host_(host), version_(version), table_(sentinels()) {
    ServerActivation activation = module.findServer("ItemMotionHandler", server);
    if (activation != nullptr) {
        // The host's table has room for seven entries whatever the version;
        // a version-1 module fills the first six as a version-1 table.
        result_ = host.activate(activation, version, &table_);
    }
    std::memcpy(&tableV1_, &table_, sizeof tableV1_);
}

void* MotionHandler::create() const {
    if (version_ == 1) {
        return callEntry(tableV1_.create, nullptr);
    }
    return callEntry(table_.create, nullptr, nullptr);
}

void MotionHandler::destroy(void* instance) const {
    callEntry(table_.destroy, instance);
}

const char* MotionHandler::copy(void* source, void* destination) const {
    if (version_ == 1) {
        return callEntry(tableV1_.copy, source, destination);
    }
    return callEntry(table_.copy, source, destination, nullptr);
}

const char* MotionHandler::load(void* instance, const LoadStream& stream) const {
    return callEntry(table_.load, instance, &stream);
}

const char* MotionHandler::save(void* instance, const SaveStream& stream) const {
    return callEntry(table_.save, instance, &stream);
}

const char* MotionHandler::loadLines(void* instance, const std::vector<std::string>& lines) const {
    LineSource source(host_.trace, lines);
    return load(instance, source.stream());
}

std::vector<WrittenLine> MotionHandler::saveLines(void* instance) const {
    LineSink sink(host_.trace);
    save(instance, sink.stream());
    return sink.written();
}

Motion MotionHandler::evaluate(void* instance, ItemId follower, double time, int frame) const {
    return host_.evaluate(table_.evaluate, instance, follower, time, frame);
}

const char* MotionHandler::describe(void* instance) const {
    if (version_ != 2) {
        return nullptr;
    }
    return callEntry(table_.describe, instance);
}

} // namespace drovel::host
