// The module's only export and its registrations. All of it is constant data:
// loading the library runs no code of the module's own.
#include "plugin/hostapi/host.h"
#include "plugin/module/callbacks.h"

#if defined(_WIN32)
#define DROVEL_EXPORT __declspec(dllexport)
#else
#define DROVEL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

static void* DROVEL_CALL moduleStartup(void) {
    // Any non-null value tells the host that start-up succeeded.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(4));
}

static void DROVEL_CALL moduleShutdown(void) {}

} // extern "C"

namespace {

constexpr DrovelServerRecord serverTable[] = {
    {DROVEL_CLASS_MOTION_HANDLER, DROVEL_SERVER_NAME, drovelActivateMotionHandler},
    {DROVEL_CLASS_MOTION_INTERFACE, DROVEL_SERVER_NAME, drovelActivateOptionsPanel},
    {nullptr, nullptr, nullptr},
};

} // namespace

extern "C" DROVEL_EXPORT constinit const DrovelModuleDescriptor _mod_descrip = {
    DROVEL_SYNC_WORD, DROVEL_DESCRIPTOR_VERSION, DROVEL_MACHINE_TYPE, moduleStartup, moduleShutdown,
    serverTable,
};
