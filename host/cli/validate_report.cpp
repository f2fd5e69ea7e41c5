/*
 * Turns the results of a validate run into text: a JUnit-style XML report, a JSON report and a
 * one-line quotation of what a module printed. Both reports tally the results first, since the
 * totals stand ahead of the entries, and then write one entry per result in the order given.
 * Strings from the results go through asValidUtf8 and then the escaping of their format.
 * Everything is returned as a string; writing it out is left to the caller.
 */
#include "host/cli/validate_report.h"

#include <cstdio>

#include "host/cli/terminal_text.h"
#include "host/cli/utf8_text.h"

namespace drovel::cli {

namespace {

struct Counts {
    std::size_t passed = 0, failed = 0, skipped = 0;
};

// The skipped flag is tested first, so a result that is both skipped and passed counts as skipped.
// Both reports test in this order too, which keeps their entries in step with the totals.
Counts counted(const std::vector<checks::Result>& results) {
    Counts counts;
    for (const auto& result : results) {
        if (result.outcome.skipped) {
            ++counts.skipped;
        } else if (result.outcome.passed) {
            ++counts.passed;
        } else {
            ++counts.failed;
        }
    }
    return counts;
}

// The first round keeps the bare name and later ones get a suffix, as in "group/name [3]", so that
// repeated rounds stay distinct in the XML.
std::string caseName(const checks::Result& result) {
    std::string name = result.group + "/" + result.name;
    if (result.round > 1) name += " [" + std::to_string(result.round) + "]";
    return name;
}

// Text for an XML attribute: the characters XML 1.0 cannot hold at all
// (controls other than tab and line breaks) are left out.
std::string xmlAttribute(const std::string& raw) {
    std::string out;
    for (char c : asValidUtf8(raw)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Written as character references because an XML parser turns a literal tab or line break
        // in an attribute value into a space.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            // The test needs the unsigned value: where char is signed, the bytes of multi-byte
            // UTF-8 characters are negative and would be dropped.
            if (byte >= 0x20 && byte != 0x7F) out += c;
            break;
        }
    }
    return out;
}

// The surrounding quotes are part of the returned value, so callers add none.
std::string jsonString(const std::string& raw) {
    std::string out = "\"";
    for (char c : asValidUtf8(raw)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string moduleOutputLine(const checks::Result& result) {
    constexpr std::size_t kShown = 120;
    std::string shown;
    // The cut counts bytes and may split a character; asValidUtf8 runs after it, so the broken end
    // shows as U+FFFD.
    for (char c : asValidUtf8(std::string_view(result.moduleOutput).substr(0, kShown))) {
        // Done before terminalText, which lets a real line feed through and would break the output
        // over two lines. Backslashes are doubled here, so a printed backslash differs from the
        // single one that terminalText puts before an escaped control.
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '"' || c == '\\') {
            shown += '\\';
            shown += c;
        } else {
            shown += c;
        }
    }
    const std::size_t bytes = result.moduleOutputBytes;
    return "module output (" + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + "): \"" +
           terminalText(shown) + (bytes > kShown ? "\"..." : "\"");
}

std::string junitReport(const std::string& module, const std::vector<checks::Result>& results) {
    const Counts counts = counted(results);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    xml += "  <testsuite name=\"drovel-host validate\" tests=\"" + std::to_string(results.size()) +
           "\" failures=\"" + std::to_string(counts.failed) + "\" errors=\"0\" skipped=\"" +
           std::to_string(counts.skipped) + "\">\n";
    xml += "    <properties><property name=\"module\" value=\"" + xmlAttribute(module) +
           "\"/></properties>\n";
    for (const auto& result : results) {
        xml += "    <testcase name=\"" + xmlAttribute(caseName(result)) + "\" classname=\"" +
               xmlAttribute(result.group) + "\"";
        const checks::Outcome& outcome = result.outcome;
        // The escaping for attributes serves for element content as well. This string stays empty
        // when the module printed nothing, which lets a passed check close as an empty element
        // below.
        const std::string printed =
            result.moduleOutputBytes == 0
                ? ""
                : "      <system-out>" + xmlAttribute(result.moduleOutput) + "</system-out>\n";
        // The testcase start tag is still open here, so each branch has to finish it, with ">" and
        // content or with "/>".
        if (outcome.skipped) {
            xml += ">\n      <skipped message=\"" + xmlAttribute(outcome.got) + "\"/>\n";
            xml += printed + "    </testcase>\n";
        } else if (!outcome.passed) {
            xml += ">\n      <failure message=\"" +
                   xmlAttribute("expected " + outcome.expected + "; got " + outcome.got) + "\"/>\n";
            xml += printed + "    </testcase>\n";
        } else if (!printed.empty()) {
            xml += ">\n" + printed + "    </testcase>\n";
        } else {
            xml += "/>\n";
        }
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

std::string jsonReport(const std::string& module, const std::vector<checks::Result>& results) {
    const Counts counts = counted(results);
    std::string json = "{\n  \"module\": " + jsonString(module) +
                       ",\n  \"checks\": " + std::to_string(results.size()) +
                       ",\n  \"passed\": " + std::to_string(counts.passed) +
                       ",\n  \"failed\": " + std::to_string(counts.failed) +
                       ",\n  \"skipped\": " + std::to_string(counts.skipped) +
                       ",\n  \"results\": [";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& result = results[i];
        const checks::Outcome& outcome = result.outcome;
        const char* verdict = outcome.skipped ? "SKIP" : outcome.passed ? "PASS" : "FAIL";
        // The comma goes before every entry but the first, so none trails the last. The name
        // carries no round suffix here; rounds of one check are told apart by the "round" field.
        json += std::string(i == 0 ? "" : ",") +
                "\n    {\"name\": " + jsonString(result.group + "/" + result.name) +
                ", \"group\": " + jsonString(result.group) +
                ", \"round\": " + std::to_string(result.round) +
                ", \"seed\": " + std::to_string(result.seed) + ", \"verdict\": \"" + verdict +
                "\", \"expected\": " + jsonString(outcome.expected) +
                ", \"got\": " + jsonString(outcome.got);
        if (result.moduleOutputBytes > 0) {
            json += ", \"moduleOutput\": " + jsonString(result.moduleOutput) +
                    ", \"moduleOutputBytes\": " + std::to_string(result.moduleOutputBytes);
        }
        json += "}";
    }
    // With no results the bracket closes at once, giving "results": [] on one line.
    json += results.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

} // namespace drovel::cli
