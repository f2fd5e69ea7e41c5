/*
 * Draws one options panel as SVG text, working in panel units throughout and enlarging only in the
 * root element's size. The constructor of the drawing class measures the controls first, because
 * the root element and the background need the full extent before a control is drawn. The draw
 * step then appends elements to one string in painting order, so later shapes cover earlier ones.
 * Measuring and drawing share the same body widths and the same 14-unit line spacing, and a change
 * to one has to be made in the other.
 */
#include "host/cli/panel_plot.h"

#include <algorithm>

#include "host/cli/run_report.h"
#include "host/cli/svg_plot.h"
#include "host/cli/utf8_text.h"
#include "host/scene_text/scene_number.h"
#include "host/simulator/scene_file.h"
#include "plugin/hostapi/host.h"

namespace drovel::cli {

namespace {

// The headless service's own metrics: positions are in its units, 7 of them
// a character of a label; a control's body follows its label.
constexpr double kScale = 2.0;     // SVG units per panel unit
constexpr double kTitleBar = 24;   // above the panel's own area
constexpr double kButtonsBar = 34; // below it: OK and Cancel
constexpr double kBodyHeight = 16;
constexpr double kCharWidth = 7;
constexpr const char* kFont =
    "font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"11\"";

std::string num(double value) {
    return formatDecimals(value, 1);
}

// What a list shows of an item's name: what fits before its arrow, the
// rest cut and marked, as a list box cuts it, so that a long name stays
// inside the list and the picture.
std::string listed(const std::string& name) {
    // The ellipsis takes one of the 19 places. A name of 20 ASCII letters comes out as its first
    // 18 and the mark, while one of exactly 19 is returned whole.
    constexpr std::size_t kFits = 19; // (150 - 4 before, 13 for the arrow) / kCharWidth
    const std::string text = asValidUtf8(name);
    std::size_t characters = 0, cut = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them counts characters
        // rather than bytes and keeps the cut on a character's first byte, so no character is
        // split.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (++characters == kFits) cut = at;
    }
    return characters <= kFits ? text : text.substr(0, cut) + "\u2026";
}

// Zero for other types: their extent comes from their text lines, which the constructor measures
// separately.
double bodyWidth(const testhost::HostControl& control) {
    if (control.typeName == DROVEL_CONTROL_LIST) return 150;
    if (control.typeName == DROVEL_CONTROL_FLOAT) return 70;
    if (control.typeName == DROVEL_CONTROL_BOOL_BUTTON) return 15;
    return 0;
}

// Holds references to the panel and the name function, so both must outlive it.
class PanelPicture {
public:
    PanelPicture(const testhost::HostPanel& panel, bool ok,
                 const std::function<std::string(ItemId)>& name)
        : panel_(panel), ok_(ok), itemName_(name) {
        // The floor of 260 gives a width of at least 280, which leaves room for the two closing
        // buttons, placed back from the right edge.
        double right = 260, bottom = 0;
        for (const auto& control : panel.controls) {
            const double x = control->x.value_or(0), y = control->y.value_or(0);
            // Keeps 8 units free before the leftmost control: one at x = 0 gives -8, one at x = 30
            // leaves the edge at 0.
            left_ = std::min(left_, x - 8);
            right = std::max(right, x + control->labelWidth() + bodyWidth(*control) +
                                        kCharWidth * longestLine(*control));
            bottom = std::max(bottom, y + kBodyHeight + 14.0 * control->textLines.size());
        }
        width_ = right + 20;
        // The area grows past the panel's stated height when controls reach lower. With height 100
        // and a bottom of 130 it is 140, and the dashed line is still drawn at 100 below the title
        // bar.
        area_ = std::max<double>(panel.height.value_or(0), bottom + 10);
    }

    // Meant for one call per object, since the text is moved out at the end.
    std::string draw() {
        const double height = kTitleBar + area_ + kButtonsBar;
        const double canvas = width_ - left_;
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(canvas * kScale) +
                "\" height=\"" + num(height * kScale) + "\" viewBox=\"" + num(left_) + " 0 " +
                num(canvas) + " " + num(height) + "\" xml:space=\"preserve\">\n";
        // What the module placed left of the panel shows outside its frame.
        rect(left_, 0, canvas, height, "#ffffff", "#ffffff");
        rect(0, 0, width_, height, "#d4d4d4", "#6a6a6a");
        rect(0, 0, width_, kTitleBar, "#3a4f7a", "#3a4f7a");
        text(8, 16, panel_.title, "#ffffff");
        for (const auto& control : panel_.controls) {
            drawControl(*control);
        }
        if (panel_.height) {
            const double y = kTitleBar + *panel_.height;
            out_ += "<line x1=\"0\" y1=\"" + num(y) + "\" x2=\"" + num(width_) + "\" y2=\"" +
                    num(y) + "\" stroke=\"#999999\" stroke-dasharray=\"3 3\"/>\n";
            text(width_ - 6, y - 4, "height " + std::to_string(*panel_.height), "#777777", "end");
        }
        const double buttons = kTitleBar + area_ + 8;
        closeButton(width_ - 150, buttons, "OK", ok_);
        closeButton(width_ - 80, buttons, "Cancel", !ok_);
        out_ += "</svg>\n";
        return std::move(out_);
    }

private:
    // Counts bytes, so a line with multi-byte characters is measured wider than its character
    // count, never narrower.
    static std::size_t longestLine(const testhost::HostControl& control) {
        std::size_t longest = 0;
        for (const std::string& line : control.textLines) {
            longest = std::max(longest, line.size());
        }
        return longest;
    }

    void rect(double x, double y, double w, double h, const char* fill, const char* stroke) {
        out_ += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
                "\" height=\"" + num(h) + "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"/>\n";
    }

    // Content is escaped here, so callers pass raw text; y is the baseline, not the top.
    void text(double x, double y, const std::string& content, const char* fill,
              const char* anchor = "start") {
        out_ += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" " + kFont + " fill=\"" + fill +
                "\" text-anchor=\"" + anchor + "\">" + escapeXml(content) + "</text>\n";
    }

    void drawControl(const testhost::HostControl& control) {
        const double left = control.x.value_or(0);
        const double top = kTitleBar + control.y.value_or(0);
        const double body = left + control.labelWidth();
        text(left, top + 12, control.label, "#1a1a1a");
        const std::string& type = control.typeName;
        if (type == DROVEL_CONTROL_LIST) {
            const auto id = static_cast<ItemId>(control.value.intValue);
            rect(body, top, bodyWidth(control), kBodyHeight, "#f4f4f4", "#7a7a7a");
            text(body + 4, top + 12, id == 0 ? "(none)" : listed(itemName_(id)), "#1a1a1a");
            text(body + bodyWidth(control) - 4, top + 12, "v", "#555555", "end");
        } else if (type == DROVEL_CONTROL_FLOAT) {
            rect(body, top, bodyWidth(control), kBodyHeight, "#ffffff", "#7a7a7a");
            text(body + 4, top + 12, scene_text::formatSceneNumber(control.value.floatValue),
                 "#1a1a1a");
        } else if (type == DROVEL_CONTROL_BOOL_BUTTON) {
            // Only the low byte decides: 1 shows as on, 256 as off.
            const bool on = (control.value.intValue & 0xFF) != 0;
            rect(body, top, bodyWidth(control), kBodyHeight, on ? "#4a6aa8" : "#f4f4f4", "#7a7a7a");
            if (on) {
                text(body + bodyWidth(control) / 2, top + 12, "\u2713", "#ffffff", "middle");
            }
        } else {
            // The first line's baseline is level with the label's.
            for (std::size_t i = 0; i < control.textLines.size(); ++i) {
                text(body, top + 12 + 14.0 * static_cast<double>(i), control.textLines[i],
                     "#1a1a1a");
            }
        }
    }

    void closeButton(double x, double y, const char* label, bool chosen) {
        rect(x, y, 62, 20, chosen ? "#4a6aa8" : "#eeeeee", "#6a6a6a");
        text(x + 31, y + 14, label, chosen ? "#ffffff" : "#1a1a1a", "middle");
    }

    const testhost::HostPanel& panel_;
    bool ok_;
    const std::function<std::string(ItemId)>& itemName_;
    double width_ = 0, area_ = 0;
    double left_ = 0; // the leftmost x drawn; below 0 when a control starts left of the panel
    std::string out_;
};

} // namespace

std::string drawPanel(const testhost::HostPanel& panel, bool closedWithOk,
                      const std::function<std::string(ItemId)>& itemName) {
    // The picture object lives only within this expression, so its references stay valid.
    return PanelPicture(panel, closedWithOk, itemName).draw();
}

} // namespace drovel::cli
