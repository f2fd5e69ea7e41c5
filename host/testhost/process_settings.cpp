/*
 * Sets the C locale, the x87 precision and the rounding mode of the whole process, either until
 * something else sets them or for the lifetime of a guard object. A guard remembers the setting it
 * found and the one it made. Its destructor compares the present setting with the second, hands a
 * difference to noteProcessChange, and then puts back the first. Nested guards of one kind must
 * therefore end in reverse order.
 */
#include "host/testhost/process_settings.h"

#include <clocale>

#if defined(_WIN32) && defined(__i386__)
#include <float.h>
#endif

#include "host/testhost/process_state.h"

namespace drovel::testhost {

bool setProcessLocale(const std::string& name) {
    return std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

bool setX87Precision(int bits) {
#if defined(_WIN32) && defined(__i386__)
    if (bits == 53) {
        _controlfp(_PC_53, _MCW_PC);
        return true;
    }
    if (bits == 64) {
        _controlfp(_PC_64, _MCW_PC);
        return true;
    }
#else
    (void)bits;
#endif
    return false;
}

ScopedLocale::ScopedLocale(const std::string& name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string returned here.
    before_ = current != nullptr ? current : "C";
    const char* set = std::setlocale(LC_ALL, name.c_str());
    set_ = set != nullptr;
    // The name setlocale returns can differ from the one asked for, so this one is kept for the
    // destructor's comparison. After a failure the old locale is still in force and is the one to
    // expect.
    setAs_ = set_ ? set : before_;
}

ScopedLocale::~ScopedLocale() {
    // Putting the locale back would hide a module's change made under it.
    const char* now = std::setlocale(LC_ALL, nullptr);
    if (now != nullptr && setAs_ != now) {
        noteProcessChange("the locale (LC_ALL), \"" + setAs_ + "\" as the check set it, was \"" +
                          now + "\" after the module's entries");
    }
    std::setlocale(LC_ALL, before_.c_str());
}

std::string ScopedLocale::decimalPoint() const {
    return std::localeconv()->decimal_point;
}

ScopedRoundingMode::~ScopedRoundingMode() {
    if (std::fegetround() != expected_) {
        noteProcessChange("the rounding mode, as the check set it, was another after the "
                          "module's entries");
    }
    std::fesetround(saved_);
}

bool ScopedRoundingMode::set(int mode) {
    if (std::fesetround(mode) != 0) {
        return false;
    }
    // Moved on only after success, so a refused mode leaves the destructor expecting the mode
    // still in force.
    expected_ = mode;
    return true;
}

std::string commaLocaleName(const std::string& named) {
    if (!named.empty()) {
        return named;
    }
#ifdef _WIN32
    return "German";
#else
    return "de_DE.UTF-8";
#endif
}

} // namespace drovel::testhost
