/*
 * Builds the outcome of a check from an expected and an actual text, and folds many expectations
 * into one outcome. Each expectation raises the count of cases, and a failed one also raises the
 * failure count and may add its texts to two running strings. At the end the counts decide whether
 * the summary or those strings are told.
 */
#include "host/checks/outcomes.h"

#include <utility>

namespace drovel::checks {

Outcome pass(std::string expected, std::string got) {
    return Outcome{true, std::move(expected), std::move(got)};
}

Outcome fail(std::string expected, std::string got) {
    return Outcome{false, std::move(expected), std::move(got)};
}

Outcome same(const std::string& expected, const std::string& got) {
    return Outcome{expected == got, expected, got};
}

// A skipped check counts as passed; only the fourth value tells it apart.
Outcome skip(std::string expected, std::string why) {
    return Outcome{true, std::move(expected), std::move(why), true};
}

namespace {

// The failures told in full; the rest are counted.
constexpr int kFailuresTold = 3;

} // namespace

bool Findings::expect(bool held, const std::string& what, const std::string& expected,
                      const std::string& got) {
    ++checked_;
    if (held) {
        return true;
    }
    // Counts first and compares after, so failures one to three are told and the fourth is only
    // counted.
    if (++failures_ <= kFailuresTold) {
        expected_ += (expected_.empty() ? "" : " | ") + what + ": " + expected;
        got_ += (got_.empty() ? "" : " | ") + got;
    }
    return false;
}

Outcome Findings::outcome(std::string summary, std::string got) const {
    if (failures_ == 0) {
        return pass(std::move(summary), std::move(got));
    }
    std::string more;
    if (failures_ > kFailuresTold) {
        // With 5 failures in 12 cases this reads " (and 2 more of 12 failed)".
        more = " (and " + std::to_string(failures_ - kFailuresTold) + " more of " +
               std::to_string(checked_) + " failed)";
    }
    return fail(expected_, got_ + more);
}

} // namespace drovel::checks
