// Every call from the host into the module goes through callEntry, so that
// a test can make each entry with the stack a real 32-bit host may give: one
// aligned to 4 bytes only (see setEntryStackOffset), and a thread the module
// starts is told by the entry it started in (thread_watch.h).
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/testhost/heap_watch.h"
#include "host/testhost/thread_watch.h"

namespace drovel::testhost {

// On the i686 Windows build: the module is entered with its stack pointer
// that many bytes (4, 8 or 12) below a 16-byte boundary at the call. 0, the
// default, calls directly. Elsewhere only 0 is possible; false for others.
bool setEntryStackOffset(int offset);
int entryStackOffset();
// The offset a function entered through callEntry really sees; 0 where
// offsets are not possible. Lets a test check the check.
int observedEntryStackOffset();

#if defined(_WIN32) && defined(__i386__)
namespace detail {
// Calls fn with count 32-bit arguments on a stack offset as set above;
// returns what the entry left in EAX.
std::uint32_t callWithStackOffset(void* fn, const std::uint32_t* args, int count);
bool offsetCalls();

template <typename T>
std::uint32_t asWord(T value) {
    static_assert(sizeof(T) == sizeof(std::uint32_t), "entries take 32-bit arguments");
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    } else {
        return static_cast<std::uint32_t>(value);
    }
}
} // namespace detail
#endif

// entry names the call in what a check reports: "create", "the handler
// activation".
template <typename R, typename... Args, typename... Given>
R callEntry(const char* entry, R (*fn)(Args...), Given... given) {
    const threads::EntryWatch threadWatch(entry);
    // What runs from here to the return is the module's, for the heap watch.
    const heap::InModule inModule;
#if defined(_WIN32) && defined(__i386__)
    if (detail::offsetCalls()) {
        const std::uint32_t args[sizeof...(Args) + 1] = {
            detail::asWord<Args>(static_cast<Args>(given))...};
        const std::uint32_t result =
            detail::callWithStackOffset(reinterpret_cast<void*>(fn), args, sizeof...(Args));
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (std::is_pointer_v<R>) {
            return reinterpret_cast<R>(static_cast<std::uintptr_t>(result));
        } else {
            return static_cast<R>(result);
        }
    }
#endif
    return fn(static_cast<Args>(given)...);
}

} // namespace drovel::testhost
