/*
 * Changes the process's locale or rounding mode for one check and puts the earlier state back in
 * the destructor. Each class keeps two values: the one it found, to restore, and the one it
 * expects to find at the end. A destructor compares the current state with the expected one first,
 * since restoring would wipe out the difference, and reports a mismatch through noteProcessChange.
 */
#include "host/checks/host_conditions.h"

#include <clocale>

#include "host/testhost/process_state.h"

namespace drovel::checks {

LocaleSetting::LocaleSetting(const std::string& name) {
    // A later setlocale call may overwrite the returned string, so it is copied into before_ ahead
    // of the next call.
    const char* current = std::setlocale(LC_ALL, nullptr);
    before_ = current != nullptr ? current : "C";
    const char* set = std::setlocale(LC_ALL, name.c_str());
    set_ = set != nullptr;
    // When the locale is not available the process keeps the old one, which is then also what the
    // destructor expects.
    setAs_ = set_ ? set : before_;
}

LocaleSetting::~LocaleSetting() {
    // Putting the locale back would hide a module's change made under it.
    const char* now = std::setlocale(LC_ALL, nullptr);
    if (now != nullptr && setAs_ != now) {
        testhost::noteProcessChange("the locale (LC_ALL), \"" + setAs_ +
                                    "\" as the check set it, was \"" + now +
                                    "\" after the module's entries");
    }
    std::setlocale(LC_ALL, before_.c_str());
}

RoundingMode::~RoundingMode() {
    if (std::fegetround() != expected_) {
        testhost::noteProcessChange("the rounding mode, as the check set it, was another after "
                                    "the module's entries");
    }
    std::fesetround(saved_);
}

bool RoundingMode::set(int mode) {
    if (std::fesetround(mode) != 0) {
        return false;
    }
    // Changed on success alone; a refused mode leaves the old one in force and expected.
    expected_ = mode;
    return true;
}

std::string LocaleSetting::decimalPoint() const {
    return std::localeconv()->decimal_point;
}

std::string commaLocaleName(const Conditions& conditions) {
    if (!conditions.commaLocale.empty()) {
        return conditions.commaLocale;
    }
#ifdef _WIN32
    return "German";
#else
    return "de_DE.UTF-8";
#endif
}

} // namespace drovel::checks
