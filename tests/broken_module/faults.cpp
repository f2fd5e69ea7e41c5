// A deliberately broken build of the module, for the validator's own test
// and never shipped: the module's code behind a descriptor of its own whose
// motion handler has three faults a host would suffer from.
//   - A new instance has a lag of 0.5 s, not 0.25.
//   - A save hands every line over with a length one byte too long.
//   - The evaluation ignores a disabled SZ channel.
// The options panel is the module's own.
#include "follower/lag_instance.h"
#include "module/callbacks.h"
#include "module/host.h"

#if defined(_WIN32)
#define BROKEN_EXPORT __declspec(dllexport)
#else
#define BROKEN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr float kWrongDefaultLag = 0.5f;
constexpr std::uint16_t kSzBit = 1u << 8;

drovel::LagInstance* asInstance(void* instance) {
    return static_cast<drovel::LagInstance*>(instance);
}

extern "C" {

void* wrongLagCreate(void* a, void* b) {
    void* instance = drovelCreateInstance(a, b);
    if (instance != nullptr) {
        asInstance(instance)->lagRate = kWrongDefaultLag;
    }
    return instance;
}

void* wrongLagCreateV1(void* a) {
    return wrongLagCreate(a, nullptr);
}

// The stream the host gave to the save in progress.
const DrovelSaveStream* hostStream = nullptr;

void longWrite(void*, const char* text, int32_t length) {
    hostStream->write(hostStream->data, text, length + 1);
}

const char* longLengthSave(void* instance, const DrovelSaveStream* stream) {
    if (stream == nullptr || stream->write == nullptr) {
        return drovelSaveInstance(instance, stream);
    }
    hostStream = stream;
    DrovelSaveStream faulty = *stream;
    faulty.write = longWrite;
    const char* result = drovelSaveInstance(instance, &faulty);
    hostStream = nullptr;
    return result;
}

void szIgnoringEvaluate(void* instance, const DrovelMotionAccess* access) {
    if (instance == nullptr) {
        drovelEvaluateMotion(instance, access);
        return;
    }
    const std::uint16_t mask = asInstance(instance)->elementMask;
    asInstance(instance)->elementMask = static_cast<std::uint16_t>(mask & ~kSzBit);
    drovelEvaluateMotion(instance, access);
    asInstance(instance)->elementMask = mask;
}

int32_t faultyActivateMotionHandler(int32_t version, DrovelGlobalLookup lookup, void* local,
                                    void* serverData) {
    const int32_t result = drovelActivateMotionHandler(version, lookup, local, serverData);
    if (local != nullptr && version == 1) {
        auto* table = static_cast<DrovelMotionHandlerTableV1*>(local);
        table->create = wrongLagCreateV1;
        table->save = longLengthSave;
        table->evaluate = szIgnoringEvaluate;
    } else if (local != nullptr && version == 2) {
        auto* table = static_cast<DrovelMotionHandlerTable*>(local);
        table->create = wrongLagCreate;
        table->save = longLengthSave;
        table->evaluate = szIgnoringEvaluate;
    }
    return result;
}

void* startup(void) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(4));
}

void shutdown(void) {}

} // extern "C"

constexpr DrovelServerRecord serverTable[] = {
    {"ItemMotionHandler", "Drovel", faultyActivateMotionHandler},
    {"ItemMotionInterface", "Drovel", drovelActivateOptionsPanel},
    {nullptr, nullptr, nullptr},
};

} // namespace

extern "C" BROKEN_EXPORT constinit const DrovelModuleDescriptor _mod_descrip = {
    DROVEL_SYNC_WORD, DROVEL_DESCRIPTOR_VERSION, DROVEL_MACHINE_TYPE, startup, shutdown,
    serverTable,
};
