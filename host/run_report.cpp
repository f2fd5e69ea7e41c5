#include "host/run_report.h"

#include <algorithm>
#include <charconv>

#include "host/scene_file.h"
#include "host/utf8_text.h"

namespace drovel::host {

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

std::string formatTable(const RunResult& run, int step) {
    step = std::max(step, 1);
    std::size_t nameWidth = 6; // "object"
    for (const Track& track : run.tracks) {
        nameWidth = std::max(nameWidth, track.name.size());
    }
    const FrameColumns columns =
        frameColumns(run.firstFrame, run.frame(std::max<std::size_t>(run.frameCount(), 1) - 1),
                     run.fps);
    std::string out = padLeft("frame", columns.frame) + padLeft("time", columns.time) + "  " +
                      padRight("object", nameWidth);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        out += padLeft(channelName(channel), kValueWidth);
    }
    out += '\n';
    for (std::size_t f = 0; f < run.frameCount(); f += static_cast<std::size_t>(step)) {
        out += '\n';
        for (std::size_t t = 0; t < run.tracks.size(); ++t) {
            const Track& track = run.tracks[t];
            if (t == 0) {
                out += padLeft(std::to_string(run.frame(f)), columns.frame) +
                       padLeft(formatDecimals(run.time(f), 3), columns.time);
            } else {
                out += std::string(columns.frame + columns.time, ' ');
            }
            out += "  " + padRight(track.name, nameWidth);
            for (int channel = 0; channel < ChannelCount; ++channel) {
                out += valueCell(track.poses[f].channel(channel));
            }
            out += '\n';
        }
    }
    return out;
}

std::string formatCsv(const RunResult& run) {
    std::string out = "frame,time,object";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        out += ",";
        out += channelName(channel);
    }
    out += '\n';
    for (std::size_t f = 0; f < run.frameCount(); ++f) {
        for (const Track& track : run.tracks) {
            out += std::to_string(run.frame(f)) + "," + formatSceneNumber(run.time(f)) + "," +
                   csvField(track.name);
            for (int channel = 0; channel < ChannelCount; ++channel) {
                out += "," + formatSceneNumber(track.poses[f].channel(channel));
            }
            out += '\n';
        }
    }
    return out;
}

} // namespace drovel::host
