// The plot of `--svg` as a person sees it: read back from the SVG it
// writes, every element lies inside the picture, every curve and grid line
// inside its panel and clear of the panel's frame, no label on a panel,
// and the labels of neighbouring ticks differ, whatever the values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/svg_plot.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"
#include "support/scene_text.h"

namespace drovel::test {
namespace {

using simulator::Pose;

// One element of the picture: its attributes and, for text, what it shows
// (entities and character references counted as one character each).
struct Element {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::string text;

    double number(const std::string& name) const {
        const std::string& value = attributes.at(name);
        double out = NAN;
        std::from_chars(value.data(), value.data() + value.size(), out);
        return out;
    }
};

// Enough of XML for what the plot writes: elements with attributes in
// double quotes, text inside <text> with <tspan>s in it.
std::vector<Element> elementsOf(const std::string& svg) {
    std::vector<Element> elements;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        if (svg[at + 1] == '/' || svg[at + 1] == '?') continue;
        Element e;
        std::size_t p = at + 1;
        while (std::isalpha(static_cast<unsigned char>(svg[p])))
            e.tag += svg[p++];
        if (e.tag == "tspan") continue; // its text is its <text>'s
        while (true) {
            while (svg[p] == ' ' || svg[p] == '\n')
                ++p;
            if (svg[p] == '/' || svg[p] == '>') break;
            const std::size_t equals = svg.find("=\"", p);
            const std::size_t end = svg.find('"', equals + 2);
            e.attributes[svg.substr(p, equals - p)] = svg.substr(equals + 2, end - equals - 2);
            p = end + 1;
        }
        if (e.tag == "text") {
            const std::size_t end = svg.find("</text>", p);
            bool inTag = false;
            for (std::size_t i = p + 1; i < end; ++i) {
                if (svg[i] == '<') inTag = true;
                if (!inTag) e.text += svg[i];
                if (svg[i] == '>') inTag = false;
                if (svg[i] == '&') { // one character: skip to its ';'
                    const std::size_t semicolon = svg.find(';', i);
                    e.text.back() = '?';
                    i = semicolon;
                }
            }
        }
        elements.push_back(e);
    }
    return elements;
}

struct Box {
    double left, top, right, bottom;
    bool inside(const Box& other, double by = 0) const {
        return left >= other.left + by && right <= other.right - by && top >= other.top + by &&
               bottom <= other.bottom - by;
    }
    bool overlaps(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

// The room a text takes, at DejaVu Sans's advances (the widest of the
// fonts the plot names), rounded up: digits 0.64 em, other letters at most
// 0.75 em, bold a tenth wider; ascent 0.76 em, descent 0.24 em.
Box boxOf(const Element& text) {
    const double size = text.number("font-size");
    double width = 0;
    for (const unsigned char c : text.text) {
        if ((c & 0xC0) == 0x80) continue; // inside a UTF-8 character
        width += std::isdigit(c)                    ? 0.64
                 : c == '.' || c == ' ' || c == ',' ? 0.32
                 : c == '-'                         ? 0.37
                 : c == '+'                         ? 0.84
                                                    : 0.75;
    }
    const auto weight = text.attributes.find("font-weight");
    if (text.attributes.at("font-family").starts_with("DejaVu Sans Mono")) {
        width = 0.61 * static_cast<double>(
                           std::count_if(text.text.begin(), text.text.end(),
                                         [](unsigned char c) { return (c & 0xC0) != 0x80; }));
    }
    width *= size * (weight != text.attributes.end() && weight->second == "bold" ? 1.1 : 1.0);
    if (text.attributes.contains("textLength")) {
        width = text.number("textLength");
    }
    const double x = text.number("x"), y = text.number("y");
    const std::string& anchor = text.attributes.at("text-anchor");
    const double left = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
    return {left, y - 0.76 * size, left + width, y + 0.24 * size};
}

std::vector<std::pair<double, double>> pointsOf(const Element& e) {
    std::vector<std::pair<double, double>> points;
    if (e.tag == "line") {
        points = {{e.number("x1"), e.number("y1")}, {e.number("x2"), e.number("y2")}};
    } else if (e.tag == "polyline") {
        const std::string& text = e.attributes.at("points");
        for (std::size_t p = 0; p < text.size();) {
            const std::size_t comma = text.find(',', p);
            const std::size_t end = std::min(text.find(' ', comma), text.size());
            double x = NAN, y = NAN;
            std::from_chars(text.data() + p, text.data() + comma, x);
            std::from_chars(text.data() + comma + 1, text.data() + end, y);
            points.emplace_back(x, y);
            p = end + 1;
        }
    }
    return points;
}

double valueOf(const std::string& label) {
    double value = NAN;
    std::from_chars(label.data(), label.data() + label.size(), value);
    return value;
}

// What a person would see amiss in the picture, one line each.
std::vector<std::string> faultsOf(const std::string& svg, bool timeTicks = true) {
    std::vector<std::string> faults;
    const std::vector<Element> elements = elementsOf(svg);
    const Element& root = elements.at(0);
    const double width = root.number("width"), height = root.number("height");
    const Box picture{0, 0, width, height};
    if (root.attributes.at("viewBox") !=
        "0 0 " + root.attributes.at("width") + " " + root.attributes.at("height")) {
        faults.push_back("the view box is not the picture");
    }
    std::vector<Box> panels;
    for (const Element& e : elements) {
        if (e.tag == "rect" && e.attributes.at("fill") == "#fafafa") {
            panels.push_back({e.number("x"), e.number("y"), e.number("x") + e.number("width"),
                              e.number("y") + e.number("height")});
        }
    }
    // The labels beside each panel, its value ticks' and its time ticks'.
    std::vector<std::vector<const Element*>> valueLabels(panels.size()), timeLabels(panels.size());
    std::optional<std::size_t> panel; // the panel the elements since belong to
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const Element& e = elements[i];
        const std::string what = e.tag + " " + std::to_string(i);
        if (e.tag == "rect") {
            if (e.attributes.at("fill") == "#fafafa") {
                panel = panel ? *panel + 1 : 0;
                if (!panels[*panel].inside(picture)) faults.push_back(what + ": panel cut off");
            }
        } else if (e.tag == "text") {
            const Box box = boxOf(e);
            if (!box.inside(picture)) faults.push_back(what + ": \"" + e.text + "\" cut off");
            for (const Box& p : panels) {
                if (box.overlaps(p)) faults.push_back(what + ": \"" + e.text + "\" on a panel");
            }
            if (!panel) continue;
            const Box& p = panels[*panel];
            if (e.attributes.at("text-anchor") == "end" && e.number("x") == p.left - 6) {
                valueLabels[*panel].push_back(&e);
            } else if (e.attributes.at("text-anchor") == "middle" &&
                       e.number("y") == p.bottom + 15) {
                timeLabels[*panel].push_back(&e);
            }
        } else {
            const auto points = pointsOf(e);
            for (const auto& [x, y] : points) {
                if (!Box{x, y, x, y}.inside(picture)) {
                    faults.push_back(what + ": a point outside the picture");
                    break;
                }
                if (!panel) continue;
                // A curve keeps clear of the frame by its width, so that
                // none hides in it.
                const Box& p = panels[*panel];
                const double clear = e.tag == "polyline" ? e.number("stroke-width") : 0;
                if (!(x >= p.left && x <= p.right && y >= p.top + clear && y <= p.bottom - clear)) {
                    faults.push_back(what + ": a point at " + std::to_string(x) + "," +
                                     std::to_string(y) + " outside its panel or on its frame");
                    break;
                }
            }
        }
    }
    // Up the panel the values rise, to the right the times; each label its
    // own value, so none stands twice, and clear of its neighbours.
    for (std::size_t p = 0; p < panels.size(); ++p) {
        for (const auto* labels : {&valueLabels[p], &timeLabels[p]}) {
            if (labels->size() < 2 && (labels == &valueLabels[p] || timeTicks)) {
                faults.push_back("panel " + std::to_string(p) + ": fewer than two ticks");
            }
            for (std::size_t i = 1; i < labels->size(); ++i) {
                const std::string& before = (*labels)[i - 1]->text;
                const std::string& after = (*labels)[i]->text;
                if (!(valueOf(before) < valueOf(after))) {
                    faults.push_back("panel " + std::to_string(p) + ": tick \"" + before +
                                     "\" then \"" + after + "\"");
                }
                if (boxOf(*(*labels)[i - 1]).overlaps(boxOf(*(*labels)[i]))) {
                    faults.push_back("panel " + std::to_string(p) + ": \"" + before + "\" on \"" +
                                     after + "\"");
                }
            }
        }
    }
    return faults;
}

// A run of three objects: F trails L, G found no reference.
struct Fixture {
    const char* name;
    int first, last;
    double fps;
    // The pose of F, L and G at a frame.
    std::function<void(int, std::vector<Pose>&)> at;
    bool timeTicks = true; // none where the times are not finite
};

void setAll(Pose& pose, int group, double value) {
    pose.group[group] = {value, value, value};
}

TEST(PlotPicture, EveryElementLiesInsideThePictureAndItsPanelAndNeighbouringTicksDiffer) {
    const Fixture fixtures[] = {
        {"a 0.03 m range", 0, 4, 4,
         [](int f, std::vector<Pose>& poses) {
             for (Pose& pose : poses) {
                 pose.group[0][0] = 0.0075 * f;
                 setAll(pose, 2, 1.0);
             }
         }},
        {"the demo's kind of motion", 0, 96, 24,
         [](int f, std::vector<Pose>& poses) {
             const double t = f / 24.0;
             poses[1].group[0] = {3 * std::sin(t), 1 - std::cos(t), 0.5 * t};
             poses[1].group[1] = {90 * t, -20 * t, 5};
             poses[1].group[2] = {1 + 0.5 * std::sin(t), 1, 2};
             poses[0].group = poses[1].group;
             poses[0].group[0][0] -= 0.5;
             setAll(poses[2], 0, -t);
         }},
        {"a 4 m span at 1e16 m", 0, 8, 4,
         [](int f, std::vector<Pose>& poses) {
             for (Pose& pose : poses)
                 setAll(pose, 0, 1e16 + (f % 2) * 4);
         }},
        {"the largest doubles", 0, 3, 4,
         [](int f, std::vector<Pose>& poses) {
             for (Pose& pose : poses)
                 setAll(pose, 0, (f % 2 ? 1 : -1) * 1.7976931348623157e308);
             setAll(poses[0], 1, f * 1e300);
         }},
        {"a micrometre at 1000 m", 0, 8, 4,
         [](int f, std::vector<Pose>& poses) {
             for (Pose& pose : poses)
                 setAll(pose, 0, -1000 - 1e-6 * f);
         }},
        {"a third of a micrometre", 0, 8, 4,
         [](int f, std::vector<Pose>& poses) {
             for (Pose& pose : poses)
                 setAll(pose, 0, 3e-7 / 8 * f);
         }},
        {"picometres: flat", 0, 8, 4,
         [](int f, std::vector<Pose>& poses) {
             for (Pose& pose : poses)
                 setAll(pose, 1, 3e-12 * f);
         }},
        {"a rate of 1e-308: every time but the first infinite", 0, 2, 1e-308,
         [](int f, std::vector<Pose>& poses) { poses[0].group[0][0] = f; }, false},
        {"one frame", 7, 7, 24, [](int, std::vector<Pose>& poses) { setAll(poses[0], 0, 2); }},
        {"negative frames, a long run", -1000, 100000, 24,
         [](int f, std::vector<Pose>& poses) { poses[0].group[0][0] = f % 1000 == 0 ? 50 : 0; }},
        {"frames far from zero", 2000000000, 2000000010, 24,
         [](int f, std::vector<Pose>& poses) { poses[0].group[0][2] = f % 3; }},
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        cli::RunPlot plot({"F", "L", "G"}, fixture.first, fixture.last, fixture.fps);
        std::vector<Pose> poses(3);
        for (int frame = fixture.first; frame <= fixture.last; ++frame) {
            fixture.at(frame, poses);
            plot.add(frame, poses);
        }
        const std::string svg = plot.draw({{0, 1}, {2, std::nullopt}}, "Drovel: s.scene");
        EXPECT_THAT(faultsOf(svg, fixture.timeTicks), ::testing::IsEmpty());
        // What was checked: six panels, F's curves and L's, and G's.
        const std::vector<Element> elements = elementsOf(svg);
        const auto count = [&](const char* tag, const char* attribute, const char* value) {
            return std::count_if(elements.begin(), elements.end(), [&](const Element& e) {
                return e.tag == tag && e.attributes.at(attribute) == value;
            });
        };
        EXPECT_EQ(count("rect", "fill", "#fafafa"), 6);
        EXPECT_EQ(count("polyline", "fill", "none"), 9 * 2 + 9);
    }
}

// Names as long as a scene holds (255 bytes) and a title with the plot's
// note: each heading inside the picture, a long name cut and marked.
TEST(PlotPicture, LongNamesAndTitlesStayInsideThePicture) {
    const std::string wide(255, 'W');
    const std::string accented = [] {
        std::string name;
        for (int i = 0; i < 100; ++i)
            name += "\xC3\x89"; // É, two bytes
        return name;
    }();
    cli::RunPlot plot({wide, accented, "G"}, 0, 4, 24);
    std::vector<Pose> poses(3);
    for (int frame = 0; frame <= 4; ++frame) {
        poses[0].group[0][0] = frame;
        plot.add(frame, poses);
    }
    const std::string svg =
        plot.draw({{0, 1}, {1, std::nullopt}, {2, 0}},
                  "Drovel: " + std::string(120, 'n') + ".scene (draws 50 of the 60 followers, " +
                      "the first 50 listed (--objects NAME... chooses))");
    EXPECT_THAT(faultsOf(svg), ::testing::IsEmpty());
    std::vector<std::string> headings;
    for (const Element& e : elementsOf(svg)) {
        if (e.tag == "text" && e.attributes.at("font-size") == "14" &&
            e.attributes.at("font-weight") == "bold" && e.attributes.at("y") != "94.00") {
            headings.push_back(e.text);
        }
    }
    const std::string cutWide = std::string(59, 'W') + "\xE2\x80\xA6";
    std::string cutAccented;
    for (int i = 0; i < 59; ++i)
        cutAccented += "\xC3\x89";
    cutAccented += "\xE2\x80\xA6";
    EXPECT_EQ(headings, (std::vector<std::string>{
                            cutWide + " trails " + cutAccented,
                            cutAccented + " (found no reference: keeps its own motion)",
                            "G trails " + cutWide,
                        }));
}

// The panel's picture, of a follower whose lists hold long names: every
// text inside the picture, and each list's name inside its list.
TEST(PanelPicture, EveryTextLiesInsideThePictureAndANameInsideItsList) {
    TempFolder folder;
    const std::string reference = "R\xC3\xA9" + std::string(60, 'r');
    const std::string control = "C" + std::string(60, 'c');
    writeFileText(folder / "s.scene", "fps 24\nframes 0 4\nobject " + reference + "\nend\nobject " +
                                          control + "\n  key Z 0 0.5\nend\n" + "object F\n" +
                                          blockLines(reference, "0.25", control) + "end\n");
    const std::string picture = (folder / "p.svg").string();
    const HostRun run = runDrovelHost(
        {"--module", modulePath(), "panel", (folder / "s.scene").string(), "F", "--svg", picture},
        folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Element> elements = elementsOf(fileText(picture));
    double view[4] = {};
    std::istringstream(elements.at(0).attributes.at("viewBox")) >> view[0] >> view[1] >> view[2] >>
        view[3];
    const Box whole{view[0], view[1], view[0] + view[2], view[1] + view[3]};
    std::vector<std::string> shown;
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const Element& e = elements[i];
        if (e.tag != "text") continue;
        EXPECT_TRUE(boxOf(e).inside(whole)) << e.text;
        const Element& before = elements[i - 1];
        if (before.tag == "rect" && before.attributes.at("width") == "150.0") {
            const Box list{before.number("x"), before.number("y"),
                           before.number("x") + before.number("width"),
                           before.number("y") + before.number("height")};
            EXPECT_TRUE(boxOf(e).inside(list)) << e.text;
            shown.push_back(e.text);
        }
    }
    // As much of each name as fits, and the mark that it goes on.
    EXPECT_EQ(shown, (std::vector<std::string>{"R\xC3\xA9" + std::string(16, 'r') + "\xE2\x80\xA6",
                                               "C" + std::string(17, 'c') + "\xE2\x80\xA6"}));
}

} // namespace
} // namespace drovel::test
