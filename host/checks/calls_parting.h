// Where two lists of host calls part, told as a report tells it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/checks/outcomes.h"

namespace drovel::checks {

// Where two lists of host calls first part: the call expected there, with
// its number, how many are expected, the part it plays when `parts` names
// one for each call, and the call before it; and what came there instead,
// with how many came. None when the lists are the same.
struct CallsParting {
    // "call 12 of 20 (the reference's vectors at the lag time 0.75):
    // itemParam(2, 5, 0.75) after getParam(6, 1)"; "3 calls, none after
    // setParam(6, [1, 1, 1])"; "no host call".
    std::string expected;
    // "itemParam(2, 5, 1) as call 12 (20 calls)"; "no more (11 calls)".
    std::string got;
};
std::optional<CallsParting> whereCallsPart(const std::vector<std::string>& expected,
                                           const std::vector<std::string>& got,
                                           const std::vector<std::string>& parts = {});
// Records in f that the calls are the expected ones, telling where they part.
void expectCalls(Findings& f, const std::string& what, const std::vector<std::string>& expected,
                 const std::vector<std::string>& got, const std::vector<std::string>& parts = {});

} // namespace drovel::checks
