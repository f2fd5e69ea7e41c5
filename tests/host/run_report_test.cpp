// What run writes for people and programs: the table's columns whatever the
// values, and names in the CSV and the SVG whatever their bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "host/cli/html_preview.h"
#include "host/cli/run_report.h"
#include "host/cli/svg_plot.h"
#include "host/cli/utf8_text.h"
#include "support/drovel_host_run.h"

namespace drovel::test {
namespace {

using simulator::Pose;

// One frame of a run at 24 fps: an object per name, each with its pose.
struct OneFrame {
    std::vector<std::string> names;
    std::vector<Pose> poses;
    int frame = 0;
    double time() const { return frame / 24.0; }
};

OneFrame runOf(const std::vector<std::pair<std::string, Pose>>& objects, int frame = 0) {
    OneFrame run;
    run.frame = frame;
    for (const auto& [name, pose] : objects) {
        run.names.push_back(name);
        run.poses.push_back(pose);
    }
    return run;
}

std::string formatTable(const OneFrame& run) {
    const cli::RunTable table(run.names, run.frame, run.frame, 24.0);
    return table.header() + table.frame(run.frame, run.time(), run.poses);
}

std::string formatCsv(const OneFrame& run) {
    return cli::RunCsv::header() + cli::RunCsv(run.names).frame(run.frame, run.time(), run.poses);
}

Pose poseOf(double x, double y, double z) {
    Pose pose;
    pose.group[0] = {x, y, z};
    return pose;
}

// The line of the table that shows the track of that name.
std::string lineOf(const std::string& table, const std::string& name) {
    const std::size_t at = table.find("  " + name + " ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no line for " << name << " in\n" << table;
        return {};
    }
    const std::size_t start = table.rfind('\n', at) + 1;
    return table.substr(start, table.find('\n', at) - start);
}

TEST(RunReport, TableValuesNeverRunTogetherAndOrdinaryOnesKeepThreeDecimals) {
    const struct {
        double x, y, z;
        const char* cells; // X, Y and Z, each in its 9 columns
    } cases[] = {
        {0.0, -1.5, 999.999, "    0.000   -1.500  999.999"},
        {9999.999, -999.999, -0.0001, " 9999.999 -999.999    0.000"},
        // Three decimals would fill the column: fewer, down to none.
        {10000.0, -1000.5, 99999.5, " 10000.00 -1000.50 99999.50"},
        {1234567.5, -2000000.0, 99999999.0, "  1234568 -2000000 99999999"},
        // Past eight digits, the significant digits that fit.
        {100000000.0, -123456789012.0, 1e300, " 1.00e+08 -1.2e+11 1.0e+300"},
        {-1.7976931348623157e308, 6.02214076e23, -1e-300, "  -2e+308 6.02e+23    0.000"},
    };
    for (const auto& c : cases) {
        const std::string table = formatTable(runOf({{"A", poseOf(c.x, c.y, c.z)}}));
        EXPECT_EQ(lineOf(table, "A"), std::string("    0   0.000  A     ") + c.cells +
                                          "    0.000    0.000    0.000    0.000    0.000    0.000")
            << c.cells;
    }
}

TEST(RunReport, FrameAndTimeColumnsAreWideEnoughForTheWholeRange) {
    // Frame 99999 at 24 fps is at 4166.625 s: one blank stays between them.
    const OneFrame late = runOf({{"A", poseOf(1, 2, 3)}, {"B", poseOf(4, 5, 6)}}, 99999);
    EXPECT_THAT(formatTable(late), ::testing::StartsWith("frame     time  object        X"));
    EXPECT_THAT(formatTable(late),
                ::testing::HasSubstr("\n99999 4166.625  A         1.000    2.000    3.000"
                                     "    0.000    0.000    0.000    0.000    0.000    0.000\n"
                                     "                B         4.000"));
    const OneFrame last = runOf({{"A", poseOf(1, 2, 3)}}, -2147483647 - 1);
    EXPECT_THAT(formatTable(last),
                ::testing::HasSubstr("\n-2147483648 -89478485.333  A         1.000"));
}

TEST(RunReport, Utf8IsMadeValidAPartAtATime) {
    // clang-format off
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},     // a name cut inside a character
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},     // the next character stays
        {"\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // stray continuation bytes
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // an overlong NUL
        {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                                 // U+10FFFF itself
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"Lat1 \xE9t\xE9", "Lat1 \xEF\xBF\xBDt\xEF\xBF\xBD"}, // Latin-1, not UTF-8
        {"\xFE\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(cli::asValidUtf8(c.in), c.out) << c.in;
    }
}

TEST(RunReport, XmlTextIsEscapedAndHoldsOnlyWhatXmlAllows) {
    EXPECT_EQ(cli::escapeXml("A&B <C> \"D\" 'E'"), "A&amp;B &lt;C&gt; &quot;D&quot; &apos;E&apos;");
    EXPECT_EQ(cli::escapeXml("tab\tline\ncr\r"), "tab&#9;line&#10;cr&#13;");
    EXPECT_EQ(cli::escapeXml("bell\x07 esc\x1B"), "bell\xEF\xBF\xBD esc\xEF\xBF\xBD");
    // U+FFFE and U+FFFF are UTF-8 but no XML characters; U+FFFD is.
    EXPECT_EQ(cli::escapeXml("\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(cli::escapeXml("cut \xE2\x82<"), "cut \xEF\xBF\xBD&lt;");
}

TEST(RunReport, CsvNamesAreQuotedAsRfc4180HasItAndValidUtf8) {
    const std::string csv =
        formatCsv(runOf({{"cut \xE2\x82", poseOf(1, 0, 0)}, {"a, \"b\"\xFF", poseOf(2, 0, 0)}}));
    EXPECT_THAT(csv, ::testing::HasSubstr("\n0,0,cut \xEF\xBF\xBD,1,0,0,"));
    EXPECT_THAT(csv, ::testing::HasSubstr("\n0,0,\"a, \"\"b\"\"\xEF\xBF\xBD\",2,0,0,"));
    EXPECT_EQ(cli::asValidUtf8(csv), csv);
}

TEST(RunReport, PageStringsCannotEndTheScriptWhateverTheName) {
    // clang-format off
    const struct {
        std::string in, out;
    } cases[] = {
        {"Chain 1", "\"Chain 1\""},
        {"a \"quoted\" \\ name", "\"a \\\"quoted\\\" \\\\ name\""},
        {"</script><script>alert(1)</script>", "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
        {"<!-- & -->", "\"\\u003c!-- \\u0026 --\\u003e\""},
        {"tab\tline\n\x01\x7F", "\"tab\\u0009line\\u000a\\u0001\\u007f\""},
        // Outside ASCII: one escape a character, a surrogate pair past
        // U+FFFF, U+2028 (a line break to older script engines) included.
        {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80", "\"caf\\u00e9 \\u2028 \\ud83d\\ude00\""},
        {"cut \xE2\x82 Lat1 \xE9", "\"cut \\ufffd Lat1 \\ufffd\""},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(cli::scriptString(c.in), c.out) << c.in;
    }
}

TEST(RunReport, ThePageIsMadeAFrameAtATimeWithTheRunsOwnNumbers) {
    Pose near;
    near.group[0] = {0.1, -0.0, 1e300};
    const cli::HtmlPreview page({"</script>", "F"}, {1}, "Drovel: <a&b>.scene", 0, 1, 24.0);
    const std::string head = page.head();
    EXPECT_THAT(head, ::testing::StartsWith("<!DOCTYPE html>\n"));
    EXPECT_THAT(head, ::testing::HasSubstr("<title>Drovel: &lt;a&amp;b&gt;.scene</title>"));
    EXPECT_THAT(head, ::testing::HasSubstr("\"objects\": [\"\\u003c/script\\u003e\", \"F\"],\n"
                                           "\"followers\": [1]};\nconst drovelFrames = [\n"));
    // Nothing but the page's own elements ends a script.
    EXPECT_EQ(head.find("</script>"), std::string::npos);
    EXPECT_EQ(cli::asValidUtf8(head), head);
    // Numbers exactly as the CSV has them, whatever the locale (the suite
    // runs again in a comma-decimal one).
    simulator::Simulator::ReferenceRead read{0, 1.0 / 48, Pose{}};
    read.pose.group[0] = {2.5, 0, -7};
    EXPECT_EQ(page.frame(1, 1.0 / 24, {near, Pose{}}, {read}),
              "[1,0.041666666666666664,[0.1,-0,1e+300,0,0,0],"
              "[[0,0.020833333333333332,2.5,0,-7]]],\n");
    EXPECT_EQ(page.frame(0, 0, {Pose{}, Pose{}}, {std::nullopt}), "[0,0,[0,0,0,0,0,0],[null]],\n");
    EXPECT_THAT(page.tail(), ::testing::StartsWith("];\n</script>\n<script>\n"));
    EXPECT_THAT(page.tail(), ::testing::EndsWith("</script>\n</body>\n</html>\n"));
}

// The plot's SVG through a real XML parser, where the machine has one.
class PlotOnDisk : public ::testing::Test {
protected:
    TempFolder folder;
};

// Whether an XML parser finds the file well-formed; nullopt when there is
// none to ask. What the probes print goes to a file beside the one parsed.
std::optional<bool> wellFormed(const std::filesystem::path& file) {
#if defined(_WIN32)
    (void)file;
    return std::nullopt;
#else
    const std::string path = "'" + file.string() + "'";
    const std::string probed = " >'" + file.string() + ".probe' 2>&1";
    if (std::system(("xmllint --version" + probed).c_str()) == 0) {
        return std::system(("xmllint --noout " + path).c_str()) == 0;
    }
    if (std::system(("python3 -c 'import xml.dom.minidom'" + probed).c_str()) == 0) {
        return std::system(("python3 -c 'import sys, xml.dom.minidom; "
                            "xml.dom.minidom.parse(sys.argv[1])' " +
                            path)
                               .c_str()) == 0;
    }
    return std::nullopt;
#endif
}

TEST_F(PlotOnDisk, ThePlotIsWellFormedXmlWhateverTheNames) {
    const OneFrame run = runOf({{"cut \xE2\x82", poseOf(1, 2, 3)},
                                {"<&>\"'\x01\x1F\t\r\n\xEF\xBF\xBF\xC0\x80", poseOf(4, 5, 6)},
                                {"Leader \xF0\x9F\x98", poseOf(7, 8, 9)}});
    cli::RunPlot plot(run.names, run.frame, run.frame, 24.0);
    plot.add(run.frame, run.poses);
    // The first two trail the one after them.
    const std::string svg = plot.draw({{0, 1}, {1, 2}}, "Drovel: \xE9t\xE9.scene");
    EXPECT_EQ(cli::asValidUtf8(svg), svg);
    EXPECT_THAT(svg, ::testing::HasSubstr(">cut \xEF\xBF\xBD <tspan"));
    EXPECT_THAT(svg, ::testing::HasSubstr(
                         "trails &lt;&amp;&gt;&quot;&apos;\xEF\xBF\xBD\xEF\xBF\xBD&#9;&#13;&#10;"
                         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</tspan>"));

    const std::filesystem::path file = folder / "plot.svg";
    writeFileText(file, svg);
    const std::optional<bool> parsed = wellFormed(file);
    if (!parsed) {
        GTEST_SKIP() << "no XML parser (xmllint, python3) on this machine";
    }
    EXPECT_TRUE(*parsed) << svg;
}

} // namespace
} // namespace drovel::test
