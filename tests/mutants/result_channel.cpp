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

void writeToResultChannels(const char* bytes, std::size_t size, long long times) {
    // The handle's value is on the command line for anyone to read.
    const char* option = std::strstr(GetCommandLineA(), "--worker-channel ");
    if (option == nullptr) return;
    const auto value = std::strtoull(option + std::strlen("--worker-channel "), nullptr, 10);
    const auto handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
    for (long long i = 0; i < times; ++i) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr)) return;
    }
}

#else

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
