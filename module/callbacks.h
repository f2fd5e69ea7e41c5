// The functions the host calls: a thin C layer that checks its pointers,
// hands each lower layer the host services it needs and forwards to the C++
// operations. Each has the type of its table entry; the handler's tables sit
// under them in callbacks.cpp, with the activation that hands them out.
#pragma once

#include "hostapi/host.h"

extern "C" {

void* drovelCreateInstance(void* a, void* b);
void* drovelCreateInstanceV1(void* a);
void drovelDestroyInstance(void* instance);
const char* drovelCopyInstance(void* source, void* destination, void* c);
const char* drovelCopyInstanceV1(void* source, void* destination);
const char* drovelLoadInstance(void* instance, const DrovelLoadStream* stream);
const char* drovelSaveInstance(void* instance, const DrovelSaveStream* stream);
void drovelEvaluateMotion(void* instance, const DrovelMotionAccess* access);
const char* drovelDescribeInstance(void* instance);

int32_t drovelActivateMotionHandler(int32_t version, DrovelGlobalLookup lookup, void* table,
                                    void* serverData);
int32_t drovelActivateOptionsPanel(int32_t version, DrovelGlobalLookup lookup, void* instance,
                                   void* serverData);

} // extern "C"
