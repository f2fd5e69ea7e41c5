#include "host/cli/html_preview.h"

#include <cstdint>
#include <utility>

#include "host/cli/preview_page.h"
#include "host/cli/svg_plot.h"
#include "host/cli/utf8_text.h"
#include "host/simulator/scene_file.h"

namespace drovel::host {

namespace {

// The code point of the well-formed UTF-8 sequence at text[at], and its
// length in bytes.
std::pair<std::uint32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead < 0xE0) {
        return {(lead & 0x1Fu) << 6 | (byte(1) & 0x3Fu), 2};
    }
    if (lead < 0xF0) {
        return {(lead & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu), 3};
    }
    return {(lead & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
                (byte(3) & 0x3Fu),
            4};
}

void appendUnitEscape(std::string& out, std::uint32_t unit) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(unit >> shift) & 0xFu];
    }
}

// Numbers in the shortest form that reads back exactly, as in the CSV, so
// that the page holds the run's own values whatever the locale.
std::string number(double value) {
    return formatSceneNumber(value);
}

void appendVec3(std::string& out, const Vec3& v) {
    out += number(v[0]);
    out += ',';
    out += number(v[1]);
    out += ',';
    out += number(v[2]);
}

} // namespace

std::string scriptString(std::string_view raw) {
    const std::string text = asValidUtf8(raw);
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto [code, length] = codePointAt(text, at);
        at += length;
        if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code >= 0x20 && code < 0x7F && code != '<' && code != '>' && code != '&') {
            out += static_cast<char>(code);
        } else if (code < 0x10000) {
            appendUnitEscape(out, code);
        } else {
            // Outside the basic plane: its UTF-16 surrogate pair.
            appendUnitEscape(out, 0xD800 + ((code - 0x10000) >> 10));
            appendUnitEscape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return out + "\"";
}

HtmlPreview::HtmlPreview(std::vector<std::string> names, std::vector<std::size_t> followers,
                         std::string title, int firstFrame, int lastFrame, double fps)
    : names_(std::move(names)), followers_(std::move(followers)), title_(std::move(title)),
      firstFrame_(firstFrame), lastFrame_(lastFrame), fps_(fps) {}

std::string HtmlPreview::head() const {
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The page reaches nothing outside itself, whatever it holds.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "script-src 'unsafe-inline'; style-src 'unsafe-inline'\">\n";
    out += "<title>" + escapeXml(title_) + "</title>\n";
    out += "<style>\n";
    out += kPreviewStyle;
    out += "</style>\n</head>\n<body>\n";
    out += "<header><h1>" + escapeXml(title_) + "</h1><span id=\"facts\"></span></header>\n";
    out += kPreviewBody;
    out += "<script>\n\"use strict\";\nconst drovelScene = {\"title\": " + scriptString(title_) +
           ", \"fps\": " + number(fps_) + ", \"firstFrame\": " + std::to_string(firstFrame_) +
           ", \"lastFrame\": " + std::to_string(lastFrame_) + ",\n\"objects\": [";
    for (std::size_t i = 0; i < names_.size(); ++i) {
        out += (i == 0 ? "" : ", ") + scriptString(names_[i]);
    }
    out += "],\n\"followers\": [";
    for (std::size_t i = 0; i < followers_.size(); ++i) {
        out += (i == 0 ? "" : ", ") + std::to_string(followers_[i]);
    }
    // A frame: [frame, time, [X, Y, Z of each object], [each follower's
    // read: [object, time, X, Y, Z], or null]].
    out += "]};\nconst drovelFrames = [\n";
    return out;
}

std::string HtmlPreview::frame(int frame, double time, const std::vector<Pose>& poses,
                               const std::vector<Read>& reads) const {
    std::string out = "[" + std::to_string(frame) + "," + number(time) + ",[";
    for (std::size_t i = 0; i < poses.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendVec3(out, poses[i].group[0]);
    }
    out += "],[";
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        if (const Read& read = reads[i]) {
            out += "[" + std::to_string(read->object) + "," + number(read->time) + ",";
            appendVec3(out, read->pose.group[0]);
            out += "]";
        } else {
            out += "null";
        }
    }
    out += "]],\n";
    return out;
}

std::string HtmlPreview::tail() const {
    std::string out = "];\n</script>\n<script>\n";
    out += kPreviewScript;
    out += "</script>\n</body>\n</html>\n";
    return out;
}

} // namespace drovel::host
