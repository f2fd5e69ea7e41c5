// What `run` shows of a run: a table for people and a CSV for programs.
#pragma once

#include <string>

#include "host/simulator.h"

namespace drovel::host {

// One block of lines per shown frame (every step-th from the first), one
// line per object: frame, time, name and the nine channels, three decimals
// (fewer, then exponent form, for a value too wide for its column).
std::string formatTable(const RunResult& run, int step = 1);

// frame,time,object,X,Y,Z,H,P,B,SX,SY,SZ: one row per frame and object,
// numbers in the shortest form that reads back exactly, names as valid
// UTF-8 (asValidUtf8).
std::string formatCsv(const RunResult& run);

// A number with that many decimals, whatever the locale; never "-0.000".
std::string formatDecimals(double value, int decimals);

} // namespace drovel::host
