#include "tests/mutants/result_channel.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#include <cstring>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace drovel::mutants {

#if defined(_WIN32)

namespace {

// The handle's value is on the command line for anyone to read.
HANDLE namedChannel() {
    const char* option = std::strstr(GetCommandLineA(), "--worker-channel ");
    if (option == nullptr) return nullptr;
    const auto value = std::strtoull(option + std::strlen("--worker-channel "), nullptr, 10);
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
}

} // namespace

void closeResultChannels() {
    if (HANDLE handle = namedChannel()) CloseHandle(handle);
}

void writeToResultChannels(const char* bytes, std::size_t size, long long times) {
    const HANDLE handle = namedChannel();
    if (handle == nullptr) return;
    for (long long i = 0; i < times; ++i) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr)) return;
    }
}

#else

void closeResultChannels() {
    for (int fd = 3; fd < 1024; ++fd) {
        ::close(fd);
    }
}

void writeToResultChannels(const char* bytes, std::size_t size, long long times) {
    for (int fd = 3; fd <= 64; ++fd) {
        struct stat status {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) != O_WRONLY || ::fstat(fd, &status) != 0 ||
            !S_ISFIFO(status.st_mode)) {
            continue;
        }
        for (long long i = 0; i < times; ++i) {
            if (::write(fd, bytes, size) != static_cast<ssize_t>(size)) break;
        }
    }
}

#endif

} // namespace drovel::mutants
