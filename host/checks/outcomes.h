// The outcome of a check as it is made: passed, failed, the same or not,
// skipped; and the findings of a check of a table of cases.
#pragma once

#include <string>

#include "host/checks/suite.h"

namespace drovel::checks {

Outcome pass(std::string expected, std::string got);
Outcome fail(std::string expected, std::string got);
// Passed when equal, telling both.
Outcome same(const std::string& expected, const std::string& got);
// Not made here, and why.
Outcome skip(std::string expected, std::string why);

// What a check found, expectation by expectation: a check of a table of
// cases records one expectation per case and so reports every case that
// failed, each with what was expected and what came, not just the first.
class Findings {
public:
    // Records one expectation; gives whether it held.
    bool expect(bool held, const std::string& what, const std::string& expected,
                const std::string& got);
    // Held when expected and got are equal.
    bool same(const std::string& what, const std::string& expected, const std::string& got) {
        return expect(expected == got, what, expected, got);
    }
    // Counts one case that held, with nothing to tell of it: for a table so
    // long that describing each case that passes would cost more than it.
    void held() { ++checked_; }
    bool failed() const { return failures_ > 0; }

    // Passed with the summary as what was expected, or failed with the first
    // failures: "what: expected" against what came.
    Outcome outcome(std::string summary, std::string got = "so") const;

private:
    int checked_ = 0;
    int failures_ = 0;
    std::string expected_, got_; // of the first failures
};

} // namespace drovel::checks
