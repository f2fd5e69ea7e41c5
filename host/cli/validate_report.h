// The results of a validate run as files for CI: a JUnit XML report and the
// same as JSON, one test case per check.
#pragma once

#include <string>
#include <vector>

#include "host/checks/suite.h"

namespace drovel::cli {

// "module output (12 bytes): \"hello\\n...\"": what the module printed in
// a check, on one line of the report, its first bytes escaped.
std::string moduleOutputLine(const checks::Result& result);

// <testsuites><testsuite name="drovel-host validate"...><testcase
// name="group/name" classname="group">, a FAIL as its <failure message>,
// a SKIP as <skipped message>, what the module printed as <system-out>. A round after the first is named in the
// test case's name: "group/name [2]".
std::string junitReport(const std::string& module, const std::vector<checks::Result>& results);

// {"module": ..., "checks": N, "passed": N, "failed": N, "skipped": N,
//  "results": [{"name": "group/name", "group": ..., "round": 1, "seed": 1,
//  "verdict": "PASS"|"FAIL"|"SKIP", "expected": ..., "got": ...}, ...]};
// a check in which the module printed anything also has "moduleOutput"
// (its first 64 KiB) and "moduleOutputBytes".
std::string jsonReport(const std::string& module, const std::vector<checks::Result>& results);

} // namespace drovel::cli
