/*
 * Wraps the callback table that a module fills in on activation, and calls its entries by 1-based
 * number with the signature of the chosen interface version. The constructor does the activation;
 * the callback methods rely on its success, because otherwise the entries still hold placeholder
 * addresses. The object keeps a reference to the host, which must outlive it.
 */
#include "host/motion_handler.h"

#include <cstdint>

#include "host/entry_call.h"

namespace drovel::host {

HostFunction MotionHandler::sentinel(int entry) {
    // Never called: only compared, to see that an entry was left alone.
    return reinterpret_cast<HostFunction>(static_cast<std::uintptr_t>(0xE0 + entry));
}

MotionHandler::MotionHandler(const ModuleLibrary& module, Host& host, int version,
                             const std::string& server)
    : host_(host), version_(version) {
    // Has to come before the activation, or it would overwrite the module's entries. Index 0 gets
    // the value for entry 1, 0xE1, and index 6 gets 0xE7.
    for (int i = 0; i < 7; ++i) {
        table_.entry[i] = sentinel(i + 1);
    }
    ServerActivation activation = module.findServer("ItemMotionHandler", server);
    if (activation != nullptr) {
        result_ = host.activate(activation, version, &table_);
    }
}

void* MotionHandler::create() const {
    // Version 1 takes one argument fewer here and in copy, so the call must go through the
    // matching function type; any other version gets the longer one.
    if (version_ == 1) {
        return callEntry(entry<CreateInstanceV1Entry>(1), nullptr);
    }
    return callEntry(entry<CreateInstanceEntry>(1), nullptr, nullptr);
}

void MotionHandler::destroy(void* instance) const {
    callEntry(entry<DestroyInstanceEntry>(2), instance);
}

const char* MotionHandler::copy(void* source, void* destination) const {
    if (version_ == 1) {
        return callEntry(entry<CopyInstanceV1Entry>(3), source, destination);
    }
    return callEntry(entry<CopyInstanceEntry>(3), source, destination, nullptr);
}

const char* MotionHandler::load(void* instance, const LoadStream& stream) const {
    return callEntry(entry<LoadInstanceEntry>(4), instance, &stream);
}

const char* MotionHandler::save(void* instance, const SaveStream& stream) const {
    return callEntry(entry<SaveInstanceEntry>(5), instance, &stream);
}

const char* MotionHandler::loadLines(void* instance, const std::vector<std::string>& lines) const {
    LineSource source(host_.trace, lines);
    return load(instance, source.stream());
}

std::vector<WrittenLine> MotionHandler::saveLines(void* instance) const {
    LineSink sink(host_.trace);
    // The message save returns is not passed on; a caller that needs it calls save directly.
    save(instance, sink.stream());
    return sink.written();
}

Motion MotionHandler::evaluate(void* instance, ItemId follower, double time, int frame) const {
    return host_.evaluate(entry<EvaluateMotionEntry>(6), instance, follower, time, frame);
}

const char* MotionHandler::describe(void* instance) const {
    if (version_ != 2) {
        return nullptr;
    }
    return callEntry(entry<DescribeInstanceEntry>(7), instance);
}

} // namespace drovel::host
