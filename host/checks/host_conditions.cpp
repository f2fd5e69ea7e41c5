/*
 * Sets the process-wide C locale for an object's lifetime and reads its decimal point, so nested
 * settings have to end in reverse order.
 */
#include "host/checks/host_conditions.h"

#include <clocale>

namespace drovel::checks {

LocaleSetting::LocaleSetting(const std::string& name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    // The text setlocale returns may be overwritten by its next call, so it is copied first.
    before_ = current != nullptr ? current : "C";
    set_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

LocaleSetting::~LocaleSetting() {
    std::setlocale(LC_ALL, before_.c_str());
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
