// Scene-file text for the tests that write scenes: a Drovel modifier with
// its settings block as the module saves it.
#pragma once

#include <string>

namespace drovel::test {

// The modifier lines of an object, between its object line and its end.
inline std::string blockLines(const std::string& reference, const std::string& lag = "0.250000",
                              const std::string& ctrl = "none",
                              const std::string& mask = "0.000000") {
    return "  modifier Drovel\n"
           "    | DROVEL_START\n"
           "    | LAG_RATE " +
           lag +
           "\n"
           "    | ELEMENT " +
           mask +
           "\n"
           "    | CTRL\n"
           "    | " +
           ctrl +
           "\n"
           "    | REFERENCE\n"
           "    | " +
           reference +
           "\n"
           "    | DROVEL_END\n"
           "  end\n";
}

} // namespace drovel::test
