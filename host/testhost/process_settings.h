// What a host sets in the whole process its plug-ins run in, beyond the
// stack it enters them with (entry_call.h): its locale, the FPU's rounding
// mode and, on a 32-bit host, the x87 precision. A module must give the
// same results under each. Set for the whole run (setProcessLocale,
// setX87Precision), as `validate --locale` and `--x87` do, or for a check's
// span (ScopedLocale, ScopedRoundingMode).
#pragma once

#include <cfenv>
#include <string>

namespace drovel::testhost {

// The process's locale, every category (LC_ALL), as a host may have set it
// for its own user interface. False when the system has no locale by that
// name; nothing changes then.
bool setProcessLocale(const std::string& name);

// The x87 precision control, 53 or 64 bits of mantissa. The i686 Windows
// build only, where a host owns the FPU mode and doubles are computed on the
// x87; false elsewhere and for other values.
bool setX87Precision(int bits);

// Sets the process locale for its lifetime, and puts the one before back;
// a locale the module changed under it is noted as a change of the host's
// state (process_state.h).
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool set() const { return set_; }
    std::string decimalPoint() const;

private:
    std::string before_;
    std::string setAs_;
    bool set_ = false;
};

// Restores the rounding mode it found, whatever happens in between. A mode
// the module changed under it is noted, as ScopedLocale notes one.
class ScopedRoundingMode {
public:
    ScopedRoundingMode() : saved_(std::fegetround()), expected_(saved_) {}
    ~ScopedRoundingMode();
    ScopedRoundingMode(const ScopedRoundingMode&) = delete;
    ScopedRoundingMode& operator=(const ScopedRoundingMode&) = delete;
    bool set(int mode);

private:
    int saved_;
    int expected_;
};

// The locale whose decimal point is a comma: the one named, or this
// platform's German one where the name is empty.
std::string commaLocaleName(const std::string& named);

} // namespace drovel::testhost
