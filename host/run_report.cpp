/*
 * Turns object names, times and poses into report text, either as an aligned table or as CSV rows.
 * Both classes take the names once, then give a header and one piece of text per frame, so a run
 * can be written out as it goes. Names and poses are matched by index, and the rows stop at the
 * shorter of the two lists.
 */
#include "host/run_report.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "host/scene_file.h"

namespace drovel::host {

namespace {

constexpr int kValueWidth = 9;

// Text that is already wide enough comes back whole, never cut; the test also keeps the unsigned
// subtraction from wrapping.
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A field as RFC 4180 has it: quoted when it holds a comma, quote or line
// break.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

} // namespace

std::string formatDecimals(double value, int decimals) {
    // The largest double has 309 digits before the point, so with sign and point there is room for
    // 89 decimals.
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string out(text, result.ptr);
    // A value that rounds to zero shows as zero, whichever side it came from.
    if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) {
        // With three decimals, -0.0004 comes out as -0.000 and loses its sign here; -0.001 has
        // another digit and keeps it.
        out.erase(0, 1);
    }
    return out;
}

RunTable::RunTable(std::vector<std::string> names) : names_(std::move(names)) {
    nameWidth_ = 6; // "object"
    for (const std::string& name : names_) {
        // Width is counted in bytes, not in visible characters.
        nameWidth_ = std::max(nameWidth_, name.size());
    }
}

std::string RunTable::header() const {
    std::string out = padLeft("frame", 5) + padLeft("time", 8) + "  " + padRight("object", nameWidth_);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        out += padLeft(channelName(channel), kValueWidth);
    }
    out += '\n';
    return out;
}

std::string RunTable::frame(int frame, double time, const std::vector<Pose>& poses) const {
    std::string out = "\n";
    for (std::size_t t = 0; t < names_.size() && t < poses.size(); ++t) {
        if (t == 0) {
            out += padLeft(std::to_string(frame), 5) + padLeft(formatDecimals(time, 3), 8);
        } else {
            // The 13 blanks stand for the frame and time columns, 5 + 8, which only the frame's
            // first line fills.
            out += std::string(13, ' ');
        }
        out += "  " + padRight(names_[t], nameWidth_);
        for (int channel = 0; channel < ChannelCount; ++channel) {
            out += padLeft(formatDecimals(poses[t].channel(channel), 3), kValueWidth);
        }
        out += '\n';
    }
    return out;
}

RunCsv::RunCsv(std::vector<std::string> names) : names_(std::move(names)) {
    // Quoted once here, so that frame can append the names as they stand.
    for (std::string& name : names_) {
        name = csvField(name);
    }
}

std::string RunCsv::header() {
    std::string out = "frame,time,object";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        out += ",";
        out += channelName(channel);
    }
    out += '\n';
    return out;
}

std::string RunCsv::frame(int frame, double time, const std::vector<Pose>& poses) const {
    const std::string start = std::to_string(frame) + "," + formatSceneNumber(time) + ",";
    std::string out;
    for (std::size_t t = 0; t < names_.size() && t < poses.size(); ++t) {
        out += start + names_[t];
        for (int channel = 0; channel < ChannelCount; ++channel) {
            out += "," + formatSceneNumber(poses[t].channel(channel));
        }
        out += '\n';
    }
    return out;
}

} // namespace drovel::host
