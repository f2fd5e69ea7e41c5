#include "host/cli/html_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "host/cli/preview_page.h"
#include "host/cli/run_report.h"
#include "host/cli/svg_plot.h"
#include "host/cli/utf8_text.h"
#include "host/scene_text/scene_number.h"
#include "host/simulator/scene_file.h"

namespace drovel::cli {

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

} // namespace

// Numbers in the shortest form that reads back exactly, as in the CSV, so
// that the page holds the run's own values whatever the locale. The page's
// data is script: a value that is not finite (the lag time of an infinite
// lag, the time of a frame at a rate near 0) is the script's own Infinity,
// -Infinity or NaN, where "inf" would be a name the script does not know.
std::string scriptNumber(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    return scene_text::formatSceneNumber(value);
}

namespace {

std::string number(double value) {
    return scriptNumber(value);
}

void appendVec3(std::string& out, const testhost::Vec3& v) {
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
                         std::string title, int firstFrame, int lastFrame, double fps,
                         std::int64_t heldFrames)
    : names_(std::move(names)), followers_(std::move(followers)), title_(std::move(title)),
      firstFrame_(firstFrame), lastFrame_(lastFrame), fps_(fps),
      range_(std::max<std::int64_t>(0, static_cast<std::int64_t>(lastFrame) - firstFrame + 1)),
      held_(range_), chosen_(heldFrames > 0) {
    if (chosen_) {
        held_ = std::min(heldFrames, range_);
        return;
    }
    // The most a frame's line can take: every number at its longest
    // (24 characters, "-2.2250738585072014e-308"), every read there.
    constexpr std::size_t kNumber = 24;
    const std::size_t frameBytes = 2 * kNumber + 8 + names_.size() * (3 * kNumber + 3) +
                                   followers_.size() * (4 * kNumber + 26);
    // The fixed parts, counted with a note of the budget and room for a
    // longer one.
    held_ = 2;
    fixedBytes_ = head().size() + tail().size();
    frameBytes_ = frameBytes;
    const std::size_t fixed = fixedBytes_ + 512;
    const std::size_t room = kBudgetBytes > fixed ? kBudgetBytes - fixed : 0;
    // At least the first and the last frame, whatever they cost.
    held_ =
        std::min(range_, std::max<std::int64_t>(2, static_cast<std::int64_t>(room / frameBytes)));
    overBudget_ = fixed + static_cast<std::size_t>(held_) * frameBytes > kBudgetBytes;
}

bool HtmlPreview::holds(int frame) const {
    const std::int64_t k = static_cast<std::int64_t>(frame) - firstFrame_;
    if (k < 0 || k >= range_ || held_ <= 0) {
        return false;
    }
    if (held_ >= range_) {
        return true;
    }
    if (held_ == 1) {
        return k == 0;
    }
    // Held frame j is at floor(j * (range - 1) / (held - 1)): frame k is
    // held when it is that for j = ceil(k * (held - 1) / (range - 1)),
    // worked out without overflow (held and range are below 2^32).
    const auto span = static_cast<std::uint64_t>(range_ - 1);
    const auto gaps = static_cast<std::uint64_t>(held_ - 1);
    const auto at = static_cast<std::uint64_t>(k);
    const std::uint64_t j = (at * gaps + span - 1) / span;
    return j * span / gaps == at;
}

namespace {

std::string megabytes(std::size_t bytes) {
    return formatDecimals(static_cast<double>(bytes) / (1 << 20), 1) + " MB";
}

} // namespace

std::string HtmlPreview::heldNote() const {
    const std::string frames = " of the " + std::to_string(range_) + " frames";
    const std::string budget = std::to_string(kBudgetBytes >> 20) + " MB";
    if (overBudget_) {
        // The fewest frames the budget chooses, and still too much: what
        // takes the room is the objects, which no choice of frames mends.
        const std::string objects = "its " + std::to_string(names_.size()) + " objects";
        const std::string why = fixedBytes_ > kBudgetBytes
                                    ? "is over " + budget + ": " + objects +
                                          "' names and its script alone take " +
                                          megabytes(fixedBytes_)
                                    : "may be over " + budget + ": a frame of " + objects +
                                          " can take " + megabytes(frameBytes_);
        return held_ < range_ ? "holds only the first and the last" + frames + ", and " + why : why;
    }
    if (held_ >= range_) {
        return {};
    }
    if (held_ == 1) {
        return "holds 1" + frames + ", the first, as --html-frames chose";
    }
    return "holds " + std::to_string(held_) + frames +
           ", evenly spaced, the first and the last included, " +
           (chosen_ ? std::string("as --html-frames chose")
                    : "to stay within " + budget + " (--html-frames N chooses)");
}

std::string HtmlPreview::facts() const {
    const std::size_t followers = followers_.size();
    return scriptNumber(fps_) + " fps, frames " + std::to_string(firstFrame_) + " to " +
           std::to_string(lastFrame_) + ", " + std::to_string(names_.size()) +
           (names_.size() == 1 ? " object, " : " objects, ") + std::to_string(followers) +
           (followers == 1 ? " follower" : " followers");
}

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
    out += "<header><h1>" + escapeXml(title_) + "</h1><span id=\"facts\">" + escapeXml(facts()) +
           "</span></header>\n";
    out += kPreviewViews;
    // Below the views, where a note of any length has room and moves
    // nothing: the head is one line, cut at the window's edge.
    if (const std::string note = heldNote(); !note.empty()) {
        out += "<p id=\"held\">This page " + escapeXml(note) + ".</p>\n";
    }
    out += kPreviewObjects;
    out += "<script>\n\"use strict\";\nconst drovelScene = {\"title\": " + scriptString(title_) +
           ", \"fps\": " + number(fps_) + ", \"firstFrame\": " + std::to_string(firstFrame_) +
           ", \"lastFrame\": " + std::to_string(lastFrame_) +
           ",\n\"held\": {\"frames\": " + std::to_string(held_) +
           ", \"of\": " + std::to_string(range_) + ", \"note\": " + scriptString(heldNote()) +
           "},\n\"objects\": [";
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

std::string HtmlPreview::frame(int frame, double time, const std::vector<simulator::Pose>& poses,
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

} // namespace drovel::cli
