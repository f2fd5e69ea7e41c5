#pragma once

// Which system the tests were built for, as a value, so that one test body
// can hold both systems' outcomes and the compiler still checks both arms.

namespace drovel::test {

inline constexpr bool kWindows =
#if defined(_WIN32)
    true;
#else
    false;
#endif

} // namespace drovel::test
