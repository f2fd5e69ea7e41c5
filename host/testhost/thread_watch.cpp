#include "host/testhost/thread_watch.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first: the snapshot's declarations need its types.
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace drovel::testhost::threads {

namespace {

bool watched = false;
// The mark after the last entry, or as the watch began: the host starts no
// thread between its entries, so one mark an entry tells the entry's.
long marked = 0;
// The threads as the watch began.
int atStart = 0;
std::vector<std::string> started;

} // namespace

#if defined(_WIN32)

namespace {

// Counting the process's threads costs a server call for each under Wine
// (a tenth of a millisecond and more), where an entry costs a microsecond.
// So each entry is told by the threads that have started running since the
// last: each new thread calls the program's TLS callback as it starts,
// before its own code. It starts a little after the call that made it has
// returned, so the entry named may be one after the entry that made it;
// the count as the watch begins and ends is exact.
volatile LONG threadsAttached = 0;

void NTAPI onThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) {
        InterlockedIncrement(&threadsAttached);
    }
}

long mark() {
    return InterlockedCompareExchange(&threadsAttached, 0, 0);
}

} // namespace

// In the section the C runtime's TLS directory spans, kept by the linker.
extern "C" __attribute__((section(".CRT$XLD"), used)) const PIMAGE_TLS_CALLBACK drovelThreadEvent =
    onThreadEvent;

namespace {

// Walks this process's own threads, one handle at a time: ntdll's
// NtGetNextThread, which every Windows since Vista and Wine have. A Toolhelp
// snapshot, the documented way, lists every thread of the system and costs
// 30 times as much under Wine (7.5 ms against 0.27 ms measured).
using NextThread = LONG(NTAPI*)(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                ULONG flags, HANDLE* next);

NextThread nextThread() {
    static const NextThread found = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr ? reinterpret_cast<NextThread>(reinterpret_cast<void (*)()>(
                                      GetProcAddress(ntdll, "NtGetNextThread")))
                                : nullptr;
    }();
    return found;
}

int countBySnapshot() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    const DWORD self = GetCurrentProcessId();
    int threads = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            ++threads;
        }
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return threads;
}

} // namespace

int count() {
    const NextThread next = nextThread();
    if (next == nullptr) {
        return countBySnapshot();
    }
    int threads = 0;
    HANDLE thread = nullptr;
    HANDLE following = nullptr;
    while (next(GetCurrentProcess(), thread, THREAD_QUERY_LIMITED_INFORMATION, 0, 0, &following) ==
           0) {
        if (thread != nullptr) CloseHandle(thread);
        thread = following;
        ++threads;
    }
    if (thread != nullptr) CloseHandle(thread);
    return threads;
}

#else

int count() {
    // The task folder's link count is its threads and 2, and fstat on it
    // costs far less than reading the folder. It names the process that
    // opened it, so a forked child opens its own.
    static int folder = -1;
    static pid_t opener = 0;
    const pid_t self = ::getpid();
    if (folder < 0 || opener != self) {
        if (folder >= 0) ::close(folder);
        folder = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        opener = self;
    }
    struct stat status {};
    if (folder < 0 || ::fstat(folder, &status) != 0 || status.st_nlink < 3) {
        return 0;
    }
    return static_cast<int>(status.st_nlink - 2);
}

namespace {

// Here the count is cheap enough for every entry, and exact.
long mark() {
    return count();
}

} // namespace

#endif

namespace {

void markAfter(const char* entry) {
    const long now = mark();
    if (now > marked) {
        started.push_back(std::string(entry) + " (" + std::to_string(now - marked) +
                          (now - marked == 1 ? " thread" : " threads") +
                          " more after it than before)");
    }
    marked = now;
}

} // namespace

void watch(bool on) {
    if (on && !watched) {
        marked = mark();
        atStart = count();
    }
    watched = on;
}

bool watching() {
    return watched;
}

EntryWatch::~EntryWatch() {
    if (watched) markAfter(entry_);
}

Span::Span(const char* entries) : entries_(entries), was_(watched) {
    watched = false;
}

Span::~Span() {
    watched = was_;
    if (was_) markAfter(entries_);
}

std::vector<std::string> takeStarted() {
    if (watched && started.empty()) {
        // A thread no entry's mark told (on Windows, one that had not yet
        // started running when the watch's last entry returned).
        const int now = count();
        if (now > atStart) {
            started.push_back("one of its entries (" + std::to_string(now) + " threads, " +
                              std::to_string(atStart) + " before them)");
        }
    }
    std::vector<std::string> taken;
    taken.swap(started);
    return taken;
}

} // namespace drovel::testhost::threads
