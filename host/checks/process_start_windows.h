// Starting a process on Windows, robust to a failure of the system's own
// that goes away when tried again.
#pragma once

#include <windows.h>

namespace drovel::checks {

// start() (a CreateProcess call), tried again after a short wait while it
// fails with ERROR_INTERNAL_ERROR (1359). Wine gives that error when the new
// process ends before it has finished starting (its start-up could not map
// what it needs), which happens now and then on a machine busy starting
// other processes; a later try starts it. Any other error, or that of the
// last try, is left in GetLastError for the caller.
template <typename Start>
BOOL startRetrying(Start start) {
    constexpr int kTries = 6;
    DWORD wait = 20;
    for (int tries = 1;; ++tries) {
        if (start()) return TRUE;
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || tries == kTries) {
            SetLastError(error);
            return FALSE;
        }
        Sleep(wait);
        wait *= 2;
    }
}

} // namespace drovel::checks
