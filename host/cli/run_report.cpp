#include "host/cli/run_report.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "host/cli/utf8_text.h"
#include "host/scene_text/scene_number.h"
#include "host/simulator/scene_file.h"

namespace drovel::cli {

namespace {

constexpr std::size_t kValueWidth = 9;

std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A field as RFC 4180 has it: quoted when it holds a comma, quote or line
// break; and valid UTF-8, so that a program that reads the file as UTF-8
// (as most do) does not stop at a name's bad bytes.
std::string csvField(const std::string& raw) {
    const std::string text = asValidUtf8(raw);
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// A channel's value in its column, with a blank before it whatever the
// frames to come hold, so that columns never run together and the width is
// known before the first frame: three decimals; fewer for a value of 10000
// or more, or of -1000 or less; beyond 8 digits, the significant digits
// that fit in exponent form (as a spreadsheet narrows a number).
std::string valueCell(double value) {
    std::string text = formatDecimals(value, 3);
    for (int decimals = 2; text.size() >= kValueWidth && decimals >= 0; --decimals) {
        text = formatDecimals(value, decimals);
    }
    for (int digits = 6; text.size() >= kValueWidth && digits >= 0; --digits) {
        char exponent[32];
        const auto result = std::to_chars(exponent, exponent + sizeof exponent, value,
                                          std::chars_format::scientific, digits);
        text.assign(exponent, result.ptr);
    }
    return padLeft(text, kValueWidth);
}

// The widths of the frame and time columns, fixed by the frame range
// before its first frame is written: the widest numbers of a range are at
// its ends, and the time keeps a blank before it.
struct FrameColumns {
    std::size_t frame, time;
};

FrameColumns frameColumns(int firstFrame, int lastFrame, double fps) {
    FrameColumns widths{5, 8}; // "frame", and times below 1000 s
    for (int frame : {firstFrame, lastFrame}) {
        widths.frame = std::max(widths.frame, std::to_string(frame).size());
        widths.time = std::max(widths.time, formatDecimals(frame / fps, 3).size() + 1);
    }
    return widths;
}

} // namespace

std::string formatDecimals(double value, int decimals) {
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string out(text, result.ptr);
    // A value that rounds to zero shows as zero, whichever side it came from.
    if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) {
        out.erase(0, 1);
    }
    return out;
}

RunTable::RunTable(std::vector<std::string> names, int firstFrame, int lastFrame, double fps)
    : names_(std::move(names)) {
    nameWidth_ = 6; // "object"
    for (const std::string& name : names_) {
        nameWidth_ = std::max(nameWidth_, name.size());
    }
    const FrameColumns columns = frameColumns(firstFrame, lastFrame, fps);
    frameWidth_ = columns.frame;
    timeWidth_ = columns.time;
}

std::string RunTable::header() const {
    std::string out = padLeft("frame", frameWidth_) + padLeft("time", timeWidth_) + "  " +
                      padRight("object", nameWidth_);
    for (int channel = 0; channel < testhost::ChannelCount; ++channel) {
        out += padLeft(simulator::channelName(channel), kValueWidth);
    }
    out += '\n';
    return out;
}

std::string RunTable::frame(int frame, double time,
                            const std::vector<simulator::Pose>& poses) const {
    std::string out = "\n";
    for (std::size_t t = 0; t < names_.size() && t < poses.size(); ++t) {
        if (t == 0) {
            out += padLeft(std::to_string(frame), frameWidth_) +
                   padLeft(formatDecimals(time, 3), timeWidth_);
        } else {
            out += std::string(frameWidth_ + timeWidth_, ' ');
        }
        out += "  " + padRight(names_[t], nameWidth_);
        for (int channel = 0; channel < testhost::ChannelCount; ++channel) {
            out += valueCell(poses[t].channel(channel));
        }
        out += '\n';
    }
    return out;
}

RunCsv::RunCsv(std::vector<std::string> names) : names_(std::move(names)) {
    for (std::string& name : names_) {
        name = csvField(name);
    }
}

std::string RunCsv::header() {
    std::string out = "frame,time,object";
    for (int channel = 0; channel < testhost::ChannelCount; ++channel) {
        out += ",";
        out += simulator::channelName(channel);
    }
    out += '\n';
    return out;
}

std::string RunCsv::frame(int frame, double time, const std::vector<simulator::Pose>& poses) const {
    const std::string start =
        std::to_string(frame) + "," + scene_text::formatSceneNumber(time) + ",";
    std::string out;
    for (std::size_t t = 0; t < names_.size() && t < poses.size(); ++t) {
        out += start + names_[t];
        for (int channel = 0; channel < testhost::ChannelCount; ++channel) {
            out += "," + scene_text::formatSceneNumber(poses[t].channel(channel));
        }
        out += '\n';
    }
    return out;
}

} // namespace drovel::cli
