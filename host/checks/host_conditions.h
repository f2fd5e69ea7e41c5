// The conditions of a host's process that a check sets for its own span:
// the locale and the FPU's rounding mode.
#pragma once

#include <cfenv>
#include <string>

#include "host/checks/suite.h"

namespace drovel::checks {

// Sets the process locale for its lifetime, and puts the one before back;
// a locale the module changed under it is noted as a change of the host's
// state (testhost/process_state.h).
class LocaleSetting {
public:
    explicit LocaleSetting(const std::string& name);
    ~LocaleSetting();
    LocaleSetting(const LocaleSetting&) = delete;
    LocaleSetting& operator=(const LocaleSetting&) = delete;

    bool set() const { return set_; }
    std::string decimalPoint() const;

private:
    std::string before_;
    std::string setAs_;
    bool set_ = false;
};

// Restores the rounding mode a check found, whatever happens in between:
// the FPU's rounding mode is one of the host conditions a module meets. A
// mode the module changed under it is noted, as LocaleSetting notes one.
class RoundingMode {
public:
    RoundingMode() : saved_(std::fegetround()), expected_(saved_) {}
    ~RoundingMode();
    RoundingMode(const RoundingMode&) = delete;
    RoundingMode& operator=(const RoundingMode&) = delete;
    bool set(int mode);

private:
    int saved_;
    int expected_;
};

// The locale whose decimal point is a comma that the run names, or this
// platform's German one.
std::string commaLocaleName(const Conditions& conditions);

} // namespace drovel::checks
