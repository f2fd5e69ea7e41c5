#include "host/run_report.h"

#include <algorithm>
#include <charconv>

#include "host/scene_file.h"

namespace drovel::host {

namespace {

constexpr int kValueWidth = 9;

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
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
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
    std::string out = padLeft("frame", 5) + padLeft("time", 8) + "  " + padRight("object", nameWidth);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        out += padLeft(channelName(channel), kValueWidth);
    }
    out += '\n';
    for (std::size_t f = 0; f < run.frameCount(); f += static_cast<std::size_t>(step)) {
        out += '\n';
        for (std::size_t t = 0; t < run.tracks.size(); ++t) {
            const Track& track = run.tracks[t];
            if (t == 0) {
                out += padLeft(std::to_string(run.frame(f)), 5) +
                       padLeft(formatDecimals(run.time(f), 3), 8);
            } else {
                out += std::string(13, ' ');
            }
            out += "  " + padRight(track.name, nameWidth);
            for (int channel = 0; channel < ChannelCount; ++channel) {
                out += padLeft(formatDecimals(track.poses[f].channel(channel), 3), kValueWidth);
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
