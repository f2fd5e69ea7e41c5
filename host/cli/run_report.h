// What `run` shows of a run: a table for people and a CSV for programs,
// each made a frame at a time, as the frames are done.
#pragma once

#include <string>
#include <vector>

#include "host/simulator/pose.h"

namespace drovel::cli {

// One block of lines per shown frame, one line per object: frame, time,
// name and the nine channels, three decimals (fewer, then exponent form, for
// a value too wide for its column). The columns' widths are fixed before the
// first frame, by the names and the frame range.
class RunTable {
public:
    // The objects' names, in the order of the poses of every frame.
    RunTable(std::vector<std::string> names, int firstFrame, int lastFrame, double fps);
    // The column heads.
    std::string header() const;
    std::string frame(int frame, double time, const std::vector<simulator::Pose>& poses) const;

private:
    std::vector<std::string> names_;
    std::size_t nameWidth_ = 0;
    std::size_t frameWidth_ = 0;
    std::size_t timeWidth_ = 0;
};

// frame,time,object,X,Y,Z,H,P,B,SX,SY,SZ: one row per frame and object,
// numbers in the shortest form that reads back exactly, names as valid
// UTF-8 (asValidUtf8).
class RunCsv {
public:
    explicit RunCsv(std::vector<std::string> names);
    static std::string header();
    std::string frame(int frame, double time, const std::vector<simulator::Pose>& poses) const;

private:
    std::vector<std::string> names_; // as CSV fields
};

// A number with that many decimals, whatever the locale; never "-0.000".
std::string formatDecimals(double value, int decimals);

} // namespace drovel::cli
