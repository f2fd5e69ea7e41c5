// What validate holds every check to: the host's process as the module
// found it. Each change a module can make is made here by hand, must be
// named, and must be put back; and a thread started inside an entry must be
// told by that entry's name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <filesystem>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <io.h>
#include <stdlib.h>
#else
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/testhost/entry_call.h"
#include "host/testhost/process_state.h"
#include "host/testhost/thread_watch.h"

namespace drovel::test {
namespace {

using testhost::captureProcessState;
using testhost::processChanges;
using testhost::ProcessState;
using ::testing::HasSubstr;

// A null value removes the variable. On Windows `_putenv_s` removes it when given an empty string,
// so null is passed on as "", and an empty value there also means removal.
void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

// Another locale than the one the run is in (a comma locale in one run).
void otherLocale() {
    // With a null name `setlocale` only reports the current locale. A run in "C" goes to
    // "C.UTF-8", or to "English" where that name is refused; a run in any other locale goes to
    // "C".
    if (std::string(std::setlocale(LC_ALL, nullptr)) != "C") {
        std::setlocale(LC_ALL, "C");
    } else if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        std::setlocale(LC_ALL, "English");
    }
}

struct Change {
    const char* what;
    std::function<void()> make;
    const char* told; // a part of the phrase that names it
};

TEST(ProcessState, NamesEachChangeAndPutsItBack) {
    // Both must exist before the first capture: setting KEPT to "2" is told as "changed" and
    // unsetting GONE as "removed" only against a state that already holds them.
    setVariable("DROVEL_TEST_KEPT", "1");
    setVariable("DROVEL_TEST_GONE", "1");
    const std::filesystem::path elsewhere =
        std::filesystem::temp_directory_path() / "drovel-process-state-test";
    std::filesystem::create_directories(elsewhere);
    std::vector<Change> changes = {
        {"the C locale", otherLocale, "the locale (LC_ALL) changed from"},
        {"the C++ global locale",
         [] { std::locale::global(std::locale(std::locale(), new std::numpunct<char>)); },
         "the C++ global locale changed from"},
        {"the rounding mode", [] { std::fesetround(FE_UPWARD); },
         "the rounding mode changed from to nearest to upward"},
        {"a variable set", [] { setVariable("DROVEL_TEST_NEW", "1"); },
         "the environment changed: DROVEL_TEST_NEW set"},
        {"a variable changed", [] { setVariable("DROVEL_TEST_KEPT", "2"); },
         "the environment changed: DROVEL_TEST_KEPT changed"},
        {"a variable removed", [] { setVariable("DROVEL_TEST_GONE", nullptr); },
         "the environment changed: DROVEL_TEST_GONE removed"},
        {"the working folder", [&] { std::filesystem::current_path(elsewhere); },
         "the working folder changed from"},
#if defined(__x86_64__) || defined(__i386__)
        {"flush-to-zero",
         [] {
             unsigned csr = 0;
             asm volatile("stmxcsr %0" : "=m"(csr));
             // Bit 15 is flush-to-zero: 0x1F80 | 0x8000 gives the 0x9F80 expected below. The other
             // bits, the rounding mode among them, stay as they were.
             csr |= 0x8000u;
             asm volatile("ldmxcsr %0" : : "m"(csr));
         },
         "(MXCSR) changed from 0x1F80 to 0x9F80: flush-to-zero on"},
        {"the x87 precision",
         [] {
             unsigned short word = 0;
             asm volatile("fnstcw %0" : "=m"(word));
             // Bits 8 and 9 hold the x87 precision. Both are cleared, then 10 is set for 53 bits:
             // a word of 0x037F becomes 0x027F.
             word = static_cast<unsigned short>((word & ~0x0300u) | 0x0200u);
             asm volatile("fldcw %0" : : "m"(word));
         },
         "the x87 control word changed from"},
#endif
#if !defined(_WIN32)
        {"the umask", [] { ::umask(::umask(0) ^ 077); }, "the umask changed from"},
#endif
    };
    for (const Change& change : changes) {
        // Taken anew for each change, so a change is compared with the state just before it and
        // not with the start of the test.
        const ProcessState before = captureProcessState();
        // A state compared with itself must give no phrases; otherwise a phrase told below would
        // not prove that the change was noticed.
        ASSERT_EQ(processChanges(before, before).size(), 0u);
        change.make();
        const std::vector<std::string> told = processChanges(before, captureProcessState());
        // The rounding mode is in MXCSR and the x87 word too: told first.
        ASSERT_FALSE(told.empty()) << change.what;
        EXPECT_THAT(told[0], HasSubstr(change.told)) << change.what;
        testhost::restoreProcessState(before);
        // Captures again after the restore, so it is the process itself that is checked. This also
        // lets the next change start from an unaltered state.
        EXPECT_EQ(processChanges(before, captureProcessState()), std::vector<std::string>{})
            << change.what << " put back";
    }
    setVariable("DROVEL_TEST_KEPT", nullptr);
    // `remove` takes only an empty folder, and the working folder must have been put back by now,
    // since Windows will not delete the one in use.
    std::filesystem::remove(elsewhere);
}

#if defined(_WIN32)
DWORD WINAPI waitForRelease(void* release) {
    WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
    return 0;
}
#else
// `read` blocks until the test writes a byte to the pipe, which keeps the thread alive past the
// entry that started it.
void* waitForRelease(void* release) {
    int byte = 0;
    (void)::read(*static_cast<int*>(release), &byte, 1);
    return nullptr;
}
#endif

// An "entry" that starts a thread which lives on after it returns.
struct Starter {
#if defined(_WIN32)
    // Manual reset and not signalled at first: the thread waits until `SetEvent`, and the event
    // then stays set, even if the thread comes to wait later.
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
#else
    int pipe[2] = {-1, -1};
    pthread_t thread{};
#endif
};
// Static, because the new thread uses the pipe or event after `startThread` has returned, and the
// test needs the same handles to end it.
Starter starter;

void startThread() {
#if defined(_WIN32)
    starter.thread = CreateThread(nullptr, 0, waitForRelease, starter.release, 0, nullptr);
#else
    ASSERT_EQ(::pipe(starter.pipe), 0);
    ASSERT_EQ(pthread_create(&starter.thread, nullptr, waitForRelease, &starter.pipe[0]), 0);
#endif
}

void quiet() {}

TEST(ThreadWatch, NamesTheEntryThatStartedAThread) {
    // Drops any names left from earlier entries, so that the list taken below holds only this
    // test's.
    testhost::threads::takeStarted();
    testhost::threads::watch(true);
    testhost::callEntry("the quiet entry", quiet);
    testhost::callEntry("the starting entry", startThread);
    // A quiet entry runs on each side of the starting one. The thread is still alive during this
    // second call, yet it must not be counted against it.
    testhost::callEntry("the quiet entry", quiet);
    const std::vector<std::string> started = testhost::threads::takeStarted();
    testhost::threads::watch(false);
#if defined(_WIN32)
    // The thread is released before it is waited for, or the wait would never end. The check comes
    // after, so a failed one leaves no thread behind.
    SetEvent(starter.release);
    WaitForSingleObject(starter.thread, INFINITE);
    CloseHandle(starter.thread);
    // Told by the threads that have begun to run: this entry or the next.
    ASSERT_EQ(started.size(), 1u);
#else
    (void)::write(starter.pipe[1], "x", 1);
    pthread_join(starter.thread, nullptr);
    ::close(starter.pipe[0]);
    ::close(starter.pipe[1]);
    // The whole list is compared, so a name for either quiet call would fail it too.
    EXPECT_EQ(started,
              std::vector<std::string>{"the starting entry (1 thread more after it than before)"});
#endif
}

// Relies on watching being off, as the test above leaves it.
TEST(ThreadWatch, CountsNothingWhileNotWatching) {
    testhost::threads::takeStarted();
    testhost::callEntry("the quiet entry", quiet);
    EXPECT_EQ(testhost::threads::takeStarted(), std::vector<std::string>{});
    // The count works without watching, and the calling thread alone makes it at least 1.
    EXPECT_GT(testhost::threads::count(), 0);
}

} // namespace
} // namespace drovel::test
