// The functions the host calls: a thin C layer that checks its pointers,
// hands each lower layer the host services it needs and forwards to the C++
// operations. Each has the type of its table entry; the handler's tables sit
// under them in callbacks.cpp, with the activation that hands them out.
#pragma once

#include "plugin/hostapi/host.h"

extern "C" {

void* DROVEL_CALL drovelCreateInstance(void* a, void* b);
void* DROVEL_CALL drovelCreateInstanceV1(void* a);
void DROVEL_CALL drovelDestroyInstance(void* instance);
const char* DROVEL_CALL drovelCopyInstance(void* source, void* destination, void* c);
const char* DROVEL_CALL drovelCopyInstanceV1(void* source, void* destination);
const char* DROVEL_CALL drovelLoadInstance(void* instance, const DrovelLoadStream* stream);
const char* DROVEL_CALL drovelSaveInstance(void* instance, const DrovelSaveStream* stream);
void DROVEL_CALL drovelEvaluateMotion(void* instance, const DrovelMotionAccess* access);
const char* DROVEL_CALL drovelDescribeInstance(void* instance);

int32_t DROVEL_CALL drovelActivateMotionHandler(int32_t version, DrovelGlobalLookup lookup,
                                                void* table, void* serverData);
int32_t DROVEL_CALL drovelActivateOptionsPanel(int32_t version, DrovelGlobalLookup lookup,
                                               void* instance, void* serverData);

} // extern "C"
