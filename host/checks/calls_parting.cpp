/*
 * Compares an expected list of host calls with the one made and words the first difference for a
 * report. whereCallsPart walks both lists from the front and describes only the first place where
 * they differ; expectCalls hands that text to a Findings, which records a failure only when there
 * is such a place.
 */
#include "host/checks/calls_parting.h"

namespace drovel::checks {

std::optional<CallsParting> whereCallsPart(const std::vector<std::string>& expected,
                                           const std::vector<std::string>& got,
                                           const std::vector<std::string>& parts) {
    std::size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i]) {
        ++i;
    }
    if (i == expected.size() && i == got.size()) {
        return std::nullopt;
    }
    auto calls = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " call" : " calls"); };
    CallsParting parting;
    // i is now the length of the shared start. With a and b expected and only a made, i is 1:
    // "call 2 of 2: b after a" against "no more (1 call)".
    if (i < expected.size()) {
        parting.expected = "call " + std::to_string(i + 1) + " of " +
                           std::to_string(expected.size()) +
                           (i < parts.size() ? " (" + parts[i] + ")" : "") + ": " + expected[i] +
                           (i == 0 ? " first" : " after " + expected[i - 1]);
    } else {
        parting.expected = expected.empty()
                               ? "no host call"
                               : calls(expected.size()) + ", none after " + expected.back();
    }
    const std::string made = " (" + calls(got.size()) + ")";
    parting.got =
        i < got.size() ? got[i] + " as call " + std::to_string(i + 1) + made : "no more" + made;
    return parting;
}

void expectCalls(Findings& f, const std::string& what, const std::vector<std::string>& expected,
                 const std::vector<std::string>& got, const std::vector<std::string>& parts) {
    const std::optional<CallsParting> parting = whereCallsPart(expected, got, parts);
    // Equal lists still count as one check held, with empty texts.
    f.expect(!parting, what, parting ? parting->expected : "", parting ? parting->got : "");
}

} // namespace drovel::checks
