#include "host/cli/svg_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/run_report.h"
#include "host/cli/utf8_text.h"
#include "host/simulator/scene_file.h"

namespace drovel::cli {

namespace {

// The picture's geometry, in SVG user units (pixels at 100%).
constexpr double kPanelWidth = 330;
constexpr double kPanelHeight = 150;
constexpr double kLeftMargin = 80; // beside a panel: its value labels, 7 digits and a sign
constexpr double kGap = 28;        // between two panels of a row
constexpr double kRowTitle = 30;   // above a row: the follower and its reference
constexpr double kRowBottom = 34;  // below a row: the time labels
constexpr double kTop = 104;       // title, column heads and legend
constexpr double kRight = 24;

// Indexed by component within a group, in the legend and the curves alike, so that a colour means
// the same component in each panel.
constexpr const char* kComponentColours[3] = {"#d62728", "#2ca02c", "#1f77b4"};
constexpr const char* kGroupNames[3] = {"Position (m)", "Rotation (degrees)", "Scaling"};
constexpr const char* kFont = "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\"";

std::string num(double value) {
    return formatDecimals(value, 2);
}

// A step of 1, 2 or 5 times a power of ten near span / count.
double niceStep(double span, int count) {
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= factor * power) {
            return factor * power;
        }
    }
    // Reached when rounding in log10 or pow leaves raw just above the last candidate.
    return 10.0 * power;
}

struct Range {
    double low, high, step;
};

// Values past this are drawn at it: a span of the largest doubles would
// overflow to infinity, and the picture would have no place for anything.
constexpr double kLargestDrawn = 1e307;

double drawn(double value) {
    return std::clamp(value, -kLargestDrawn, kLargestDrawn);
}

Range niceRange(double low, double high, int ticks) {
    low = drawn(low);
    high = drawn(high);
    if (!(high - low > 1e-9)) {
        const double pad = std::max(std::abs(low) * 0.1, 0.5);
        low -= pad;
        high += pad;
    }
    // At least a hundredth of the values' size: finer, the ticks' labels
    // would need more digits than fit beside a panel (1e16 to 1e16 + 4).
    const double least = std::max(std::abs(low), std::abs(high)) * 0.01;
    if (high - low < least) {
        const double middle = low / 2 + high / 2;
        low = middle - least / 2;
        high = middle + least / 2;
    }
    // A curve along the range's edge would hide in the panel's frame.
    const double margin = (high - low) * 0.05;
    return Range{low - margin, high + margin, niceStep(high - low, ticks)};
}

// The ticks of a range: the multiples of its step inside it. A range is
// at least a hundredth of its values' size, so there are a handful.
std::vector<double> ticksOf(const Range& range) {
    std::vector<double> ticks;
    const double first = std::ceil(range.low / range.step - 1e-9);
    for (int i = 0; i < 100; ++i) {
        const double tick = (first + i) * range.step;
        if (!(tick <= range.high + range.step * 1e-9)) break;
        ticks.push_back(tick);
    }
    return ticks;
}

std::string exponentForm(double value, int digits) {
    if (value == 0.0) {
        return "0";
    }
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, digits);
    return std::string(text, result.ptr);
}

// The labels of a range's ticks: no more decimals than the step needs, or
// past 7 characters the exponent form, so that a label fits beside its
// panel; and always as many digits as tell neighbouring ticks apart.
std::vector<std::string> tickLabels(const std::vector<double>& ticks, double step) {
    const auto apart = [](const std::vector<std::string>& labels) {
        return std::adjacent_find(labels.begin(), labels.end()) == labels.end();
    };
    std::vector<std::string> labels(ticks.size());
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    for (int more = 0; more < 17; ++more) {
        bool fits = true;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            labels[i] = formatDecimals(ticks[i], decimals + more);
            fits = fits && labels[i].size() <= 7;
        }
        if (!fits) break;
        if (apart(labels)) return labels;
    }
    for (int digits = 0; digits <= 17; ++digits) {
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            labels[i] = exponentForm(ticks[i], digits);
        }
        if (apart(labels)) break;
    }
    return labels;
}

// The characters of valid UTF-8 text: as many as the picture shows, each
// escape of escapeXml being one.
std::size_t charactersOf(const std::string& valid) {
    return static_cast<std::size_t>(std::count_if(valid.begin(), valid.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A name as a heading shows it: at most 60 characters, the rest cut and
// marked (a name may be 255 bytes long).
std::string shortened(const std::string& name) {
    constexpr std::size_t kLongest = 60;
    const std::string valid = asValidUtf8(name);
    if (charactersOf(valid) <= kLongest) {
        return valid;
    }
    std::size_t at = 0;
    for (std::size_t characters = 0; at < valid.size(); ++at) {
        if ((static_cast<unsigned char>(valid[at]) & 0xC0) != 0x80 &&
            characters++ == kLongest - 1) {
            break;
        }
    }
    return valid.substr(0, at) + "\u2026";
}

struct Ticks {
    std::vector<double> at;
    std::vector<std::string> labels;
};

// The ticks of a time axis length units long, as many as have room for
// their labels side by side: 7 units a character at 11 units, and one
// more between two (at frame 2,000,000,000, times read 8.33333334e+07).
Ticks spacedTicks(Range range, double length) {
    Ticks ticks;
    for (int widened = 0; widened < 8; ++widened) {
        ticks.at = ticksOf(range);
        ticks.labels = tickLabels(ticks.at, range.step);
        std::size_t widest = 0;
        for (const std::string& label : ticks.labels) {
            widest = std::max(widest, label.size());
        }
        const double apart = range.step / (range.high - range.low) * length;
        if (ticks.at.size() <= 2 || static_cast<double>(widest + 1) * 7 <= apart) break;
        range.step = niceStep(range.step * 1.5, 1);
    }
    return ticks;
}

} // namespace

// The picture, written a piece at a time: the curves of a big scene make far
// more text than is worth holding at once.
class PlotPicture {
public:
    // Keeps references to the plot, the rows and the output function, so all three must outlive
    // the object; RunPlot::write uses it as a temporary within one statement.
    PlotPicture(const RunPlot& plot, const std::vector<RunPlot::Row>& rows,
                const std::string& title, const std::function<void(std::string_view)>& out)
        : plot_(plot), rows_(rows), title_(title), out_(out) {
        // The sum matches panelLeft: the third panel starts at 64 + 2 * 422 = 908 and ends at
        // 1238, and the right margin of 24 brings the width to 1262.
        width_ = 3 * (kLeftMargin + kPanelWidth) + 2 * kGap + kRight;
        // No rows still get the height of one, 104 + 214 + 16 = 334, which leaves room for the
        // message that draw writes instead.
        height_ = kTop +
                  static_cast<double>(std::max<std::size_t>(rows_.size(), 1)) *
                      (kRowTitle + kPanelHeight + kRowBottom) +
                  16;
        const double first = plot.timeAt(0);
        // A single frame gets a made-up span of one second, because xOf divides by the length of
        // the time range.
        const double last = plot.frameCount() > 1
                                ? plot.timeAt(static_cast<std::uint32_t>(plot.frameCount() - 1))
                                : first + 1.0;
        time_ = Range{first, last, niceStep(last - first, 8)};
    }

    void draw() {
        emit("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        emit("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width_) + "\" height=\"" +
             num(height_) + "\" viewBox=\"0 0 " + num(width_) + " " + num(height_) + "\">\n");
        emit("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
        text(kLeftMargin, 30, escapeXml(title_), "18", "start", "bold", "#222222",
             charactersOf(asValidUtf8(title_)));
        legend();
        for (int group = 0; group < 3; ++group) {
            text(panelLeft(group) + kPanelWidth / 2, kTop - 10, kGroupNames[group], "14", "middle",
                 "bold");
        }
        if (rows_.empty()) {
            text(kLeftMargin, kTop + 40, "No object of this scene carries a modifier.", "14",
                 "start", "normal");
        }
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            drawRow(row);
        }
        emit("</svg>\n");
    }

private:
    void emit(const std::string& piece) { out_(piece); }

    double panelLeft(int group) const {
        return kLeftMargin + group * (kPanelWidth + kLeftMargin + kGap);
    }
    double rowTop(std::size_t row) const {
        return kTop + static_cast<double>(row) * (kRowTitle + kPanelHeight + kRowBottom) +
               kRowTitle;
    }

    // A text of `shown` characters that starts at x, squeezed to the
    // panels' right edge where it might run past it: three quarters of its
    // size a character, a tenth more in bold, is more than any of the
    // fonts takes for most letters.
    void text(double x, double y, const std::string& content, const char* size, const char* anchor,
              const char* weight, const char* fill = "#222222", std::size_t shown = 0) {
        const double room = width_ - kRight - x;
        const double widest = static_cast<double>(shown) * std::stoi(size) * 0.75 *
                              (std::string_view(weight) == "bold" ? 1.1 : 1.0);
        const std::string squeezed =
            widest > room ? " textLength=\"" + num(room) + "\" lengthAdjust=\"spacingAndGlyphs\""
                          : "";
        emit("<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" " + kFont + " font-size=\"" + size +
             "\" font-weight=\"" + weight + "\" text-anchor=\"" + anchor + "\" fill=\"" + fill +
             "\"" + squeezed + ">" + content + "</text>\n");
    }

    void line(double x1, double y1, double x2, double y2, const char* stroke, double width,
              const char* dash = nullptr) {
        emit("<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
             num(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" + num(width) + "\"" +
             (dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") + "/>\n");
    }

    void legend() {
        double x = kLeftMargin;
        const double y = 58;
        const char* components[3] = {"X / H / SX", "Y / P / SY", "Z / B / SZ"};
        for (int c = 0; c < 3; ++c) {
            line(x, y - 4, x + 26, y - 4, kComponentColours[c], 3);
            text(x + 32, y, components[c], "12", "start", "normal");
            x += 130;
        }
        x += 20;
        line(x, y - 4, x + 26, y - 4, "#444444", 2.2);
        text(x + 32, y, "follower (modifier applied)", "12", "start", "normal");
        x += 200;
        line(x, y - 4, x + 26, y - 4, "#444444", 1.6, "6 4");
        text(x + 32, y, "its reference", "12", "start", "normal");
    }

    void drawRow(std::size_t row) {
        const std::size_t follower = rows_[row].object;
        const std::optional<std::size_t> reference = rows_[row].reference;
        const double top = rowTop(row);
        const std::string name = shortened(plot_.names_[follower]);
        const std::string trails = reference ? shortened(plot_.names_[*reference]) : "";
        const std::string heading =
            escapeXml(name) + (reference
                                   ? " <tspan fill=\"#666666\" font-weight=\"normal\">trails " +
                                         escapeXml(trails) + "</tspan>"
                                   : " <tspan fill=\"#b05000\" font-weight=\"normal\">(found no "
                                     "reference: keeps its own motion)</tspan>");
        const std::size_t shown = charactersOf(name) + (reference ? 8 + charactersOf(trails) : 43);
        text(kLeftMargin, top - 10, heading, "14", "start", "bold", "#222222", shown);
        for (int group = 0; group < 3; ++group) {
            drawPanel(follower, reference, group, panelLeft(group), top);
        }
    }

    void drawPanel(std::size_t follower, std::optional<std::size_t> reference, int group,
                   double left, double top) {
        double low = INFINITY, high = -INFINITY;
        for (std::optional<std::size_t> object :
             {std::optional<std::size_t>(follower), reference}) {
            if (!object) continue;
            for (int c = 0; c < 3; ++c) {
                for (std::int64_t b = 0; b < plot_.bucketCount_; ++b) {
                    const RunPlot::Bucket& bucket = plot_.bucket(b, *object, group * 3 + c);
                    for (double v : {bucket.low, bucket.high}) {
                        if (std::isfinite(v)) {
                            low = std::min(low, v);
                            high = std::max(high, v);
                        }
                    }
                }
            }
        }
        if (!(low <= high)) {
            low = high = 0.0;
        }
        const Range values = niceRange(low, high, 4);
        auto xOf = [&](double t) {
            return left + (t - time_.low) / (time_.high - time_.low) * kPanelWidth;
        };
        // A frame's place by its count from the first: the place of its
        // time, and finite where a rate near 0 makes the times infinite.
        const double span =
            plot_.frameCount() > 1 ? static_cast<double>(plot_.frameCount() - 1) : 1.0;
        auto xAt = [&](std::uint32_t at) { return left + at / span * kPanelWidth; };
        auto yOf = [&](double v) {
            return top + kPanelHeight -
                   (v - values.low) / (values.high - values.low) * kPanelHeight;
        };

        emit("<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(kPanelWidth) +
             "\" height=\"" + num(kPanelHeight) + "\" fill=\"#fafafa\" stroke=\"#bbbbbb\"/>\n");
        const std::vector<double> valueTicks = ticksOf(values);
        const std::vector<std::string> valueLabels = tickLabels(valueTicks, values.step);
        for (std::size_t i = 0; i < valueTicks.size(); ++i) {
            const double y = yOf(valueTicks[i]);
            line(left, y, left + kPanelWidth, y, "#e4e4e4", 1);
            text(left - 6, y + 4, valueLabels[i], "11", "end", "normal", "#555555");
        }
        const Ticks times = spacedTicks(time_, kPanelWidth);
        for (std::size_t i = 0; i < times.at.size(); ++i) {
            const double x = xOf(times.at[i]);
            line(x, top, x, top + kPanelHeight, "#e4e4e4", 1);
            text(x, top + kPanelHeight + 15, times.labels[i], "11", "middle", "normal", "#555555");
        }
        text(left + kPanelWidth, top + kPanelHeight + 29, "time (s)", "11", "end", "normal",
             "#777777");

        for (int c = 0; c < 3; ++c) {
            if (reference) {
                curve(*reference, group * 3 + c, c, xAt, yOf, 1.6, "6 4", 0.75);
            }
            curve(follower, group * 3 + c, c, xAt, yOf, 2.2, nullptr, 1.0);
        }
    }

    template <typename X, typename Y>
    void curve(std::size_t object, int channel, int component, X xAt, Y yOf, double width,
               const char* dash, double opacity) {
        std::string points;
        auto point = [&](std::uint32_t at, double v) {
            if (!std::isfinite(v)) return;
            if (!points.empty()) points += ' ';
            points += num(xAt(at));
            points += ',';
            points += num(yOf(drawn(v)));
        };
        for (std::int64_t b = 0; b < plot_.bucketCount_; ++b) {
            const RunPlot::Bucket& bucket = plot_.bucket(b, object, channel);
            if (bucket.lowAt == bucket.highAt) {
                point(bucket.lowAt, bucket.low);
            } else if (bucket.lowAt < bucket.highAt) {
                point(bucket.lowAt, bucket.low);
                point(bucket.highAt, bucket.high);
            } else {
                point(bucket.highAt, bucket.high);
                point(bucket.lowAt, bucket.low);
            }
        }
        emit("<polyline fill=\"none\" stroke=\"" + std::string(kComponentColours[component]) +
             "\" stroke-width=\"" + num(width) + "\" stroke-opacity=\"" + num(opacity) +
             "\" stroke-linejoin=\"round\"" +
             (dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") + " points=\"" +
             points + "\"/>\n");
    }

    // Borrowed, not owned, as are the rows and the output function below; the title is a copy.
    const RunPlot& plot_;
    const std::vector<RunPlot::Row>& rows_;
    std::string title_;
    const std::function<void(std::string_view)>& out_;
    double width_ = 0, height_ = 0;
    // Shared by all panels, so that a moment stands at the same place across each panel of a
    // column.
    Range time_{};
};

// Both end frames count, so 0 to 99 makes 100 frames, and the difference is taken in 64 bits
// because it can exceed an int. Up to 200 frames get a bucket each; 1000 frames share 200, five to
// a bucket. bucketCount_ reads frameCount_, which must therefore stay declared before it.
RunPlot::RunPlot(std::vector<std::string> names, int firstFrame, int lastFrame, double fps)
    : names_(std::move(names)), firstFrame_(firstFrame),
      frameCount_(static_cast<std::int64_t>(lastFrame) - firstFrame + 1), fps_(fps),
      bucketCount_(std::min(kPlotBuckets, std::max<std::int64_t>(frameCount_, 1))) {
    buckets_.resize(names_.size() * testhost::ChannelCount *
                    static_cast<std::size_t>(bucketCount_));
}

// Time follows the scene's frame numbers, not the start of the run: with a first frame of 10 at 30
// frames a second, offset 20 is frame 30, at 1 second.
double RunPlot::timeAt(std::uint32_t offset) const {
    return static_cast<double>(firstFrame_ + static_cast<std::int64_t>(offset)) / fps_;
}

std::size_t RunPlot::indexOf(std::int64_t bucket, std::size_t object, int channel) const {
    return (static_cast<std::size_t>(bucket) * names_.size() + object) * testhost::ChannelCount +
           static_cast<std::size_t>(channel);
}

// Frames must come in rising order, since the first frame of a bucket overwrites what the bucket
// held. Frames outside the range are ignored, and so are poses beyond the known names.
void RunPlot::add(int frame, const std::vector<simulator::Pose>& poses) {
    const std::int64_t offset = static_cast<std::int64_t>(frame) - firstFrame_;
    if (offset < 0 || offset >= frameCount_) {
        return;
    }
    const auto at = static_cast<std::uint32_t>(offset);
    // Where the frames of a bucket start: offset * buckets / frames rises
    // by at most one from one frame to the next.
    const std::int64_t b = offset * bucketCount_ / frameCount_;
    // With 1000 frames and 200 buckets, offset 4 falls in bucket 0 and offset 5 in bucket 1, so
    // offset 5 is a first frame. It replaces the zeroes the bucket was made with, which would
    // otherwise count as a low or a high.
    const bool first = offset == 0 || (offset - 1) * bucketCount_ / frameCount_ != b;
    for (std::size_t object = 0; object < names_.size() && object < poses.size(); ++object) {
        for (int channel = 0; channel < testhost::ChannelCount; ++channel) {
            Bucket& bucket = buckets_[indexOf(b, object, channel)];
            const double v = poses[object].channel(channel);
            if (first) {
                bucket = Bucket{v, v, at, at};
                continue;
            }
            // Strict comparisons keep the earliest frame of an extreme that is reached again.
            if (v < bucket.low) {
                bucket.low = v;
                bucket.lowAt = at;
            }
            if (v > bucket.high) {
                bucket.high = v;
                bucket.highAt = at;
            }
        }
    }
}

void RunPlot::write(const std::vector<Row>& rows, const std::string& title,
                    const std::function<void(std::string_view)>& out) const {
    PlotPicture(*this, rows, title, out).draw();
}

std::string RunPlot::draw(const std::vector<Row>& rows, const std::string& title) const {
    std::string picture;
    write(rows, title, [&](std::string_view piece) { picture += piece; });
    return picture;
}

std::string escapeXml(const std::string& text) {
    // Must come first: the three-byte comparisons below rely on whole characters, and what is
    // copied unchanged is then well-formed.
    const std::string valid = asValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Written as themselves, a reader turns a tab or line break inside
        // an attribute into a blank, and any carriage return into a line feed.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            // XML 1.0 has no place for the other control characters, nor for
            // U+FFFE and U+FFFF, not even as references.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += kReplacementCharacter;
            } else if (valid.compare(i, 3, "\xEF\xBF\xBE") == 0 ||
                       valid.compare(i, 3, "\xEF\xBF\xBF") == 0) {
                out += kReplacementCharacter;
                // Skips the other two bytes of the character; the loop's own step passes the
                // first.
                i += 2;
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

} // namespace drovel::cli
