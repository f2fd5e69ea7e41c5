/*
 * Opens a module in stages: the file's headers are checked, the system's loader maps it, its
 * descriptor symbol is looked up, and the descriptor's sync word is compared before anything else
 * in it is read. A failure at one stage fills error, closes what was opened and gives null. The
 * resulting object owns the library handle, and the descriptor and server records found through it
 * live in the library's memory, so they must not be used once the object is gone.
 */
#include "host/testhost/module_library.h"

#include <cstdio>

#include "host/paths/system_path.h"
#include "host/testhost/module_file_check.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace drovel::testhost {

namespace {

#if defined(_WIN32)
void* loadLibrary(const std::string& path, std::string& error) {
    // The file that was checked: by its full path, where a bare name would
    // be looked for first in this program's folder.
    HMODULE handle = LoadLibraryW(paths::wideFullPath(path).c_str());
    if (handle == nullptr) {
        // Read before the message is built, since later system calls may replace the thread's
        // error code.
        const DWORD code = GetLastError();
        error = "cannot load " + path + ": " + paths::windowsMessage(code) + " (Windows error " +
                std::to_string(code) + ")";
    }
    return reinterpret_cast<void*>(handle);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* loadLibrary(const std::string& path, std::string& error) {
    // A bare file name would send dlopen searching the library path; the
    // host loads the file it was given.
    std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves the module's undefined symbols here, so a missing function fails the load
    // with a reason instead of ending the process at its first call. RTLD_LOCAL keeps its symbols
    // from serving libraries loaded later.
    void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}
void closeLibrary(void* handle) {
    dlclose(handle);
}
#endif

// Eight digits, padded with zeros: 0x1A gives "0x0000001A", ten characters and the terminator,
// which fit the buffer.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

} // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path, std::string& error) {
    if (!checkModuleFile(path, error)) {
        return nullptr;
    }
    void* handle = loadLibrary(path, error);
    if (handle == nullptr) {
        return nullptr;
    }
    auto* descriptor = static_cast<const ModuleDescriptor*>(findSymbol(handle, "_mod_descrip"));
    if (descriptor == nullptr) {
        error = path + " exports no _mod_descrip: not a plug-in module";
        closeLibrary(handle);
        return nullptr;
    }
    if (descriptor->syncWord != DROVEL_SYNC_WORD) {
        error = path + ": descriptor sync word is " + hex(descriptor->syncWord) + ", expected " +
                hex(DROVEL_SYNC_WORD);
        closeLibrary(handle);
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(handle, descriptor, path));
}

// The null handle keeps the destructor from closing anything; only the descriptor's address is
// kept, so the descriptor must outlive the object.
std::unique_ptr<ModuleLibrary> ModuleLibrary::linkedIn(const ModuleDescriptor& descriptor,
                                                       const std::string& name) {
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(nullptr, &descriptor, name));
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_ != nullptr) {
        closeLibrary(handle_);
    }
}

// The records end at one whose className is null. A record without a serverName is passed over,
// and the first match decides, so null comes back both for no match and for a match that holds a
// null activation.
ServerActivation ModuleLibrary::findServer(std::string_view className,
                                           std::string_view serverName) const {
    for (const ServerRecord* server = descriptor_->servers;
         server != nullptr && server->className != nullptr; ++server) {
        if (className == server->className && server->serverName != nullptr &&
            serverName == server->serverName) {
            return server->activate;
        }
    }
    return nullptr;
}

} // namespace drovel::testhost
