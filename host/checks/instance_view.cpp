/*
 * Turns what the rig's host recorded into plain text, so that instances can be compared and
 * reported as strings. A save or an evaluation runs inside callsDuring, which hands back the host
 * calls it made. Those calls are then shortened to a list or counted by name, and viewOf joins the
 * pieces in a fixed order, so that equal behaviour gives equal text.
 */
#include "host/checks/instance_view.h"

#include <charconv>
#include <cmath>
#include <map>

namespace drovel::checks {

using namespace drovel::testhost;

std::string callList(const std::vector<std::string>& calls, std::size_t most) {
    if (calls.empty()) {
        return "no host call";
    }
    std::string text;
    for (std::size_t i = 0; i < calls.size() && i < most; ++i) {
        text += (i == 0 ? "" : ", ") + calls[i];
    }
    // With 14 calls and `most` at 12, twelve are written and then ", and 2 more".
    if (calls.size() > most) {
        text += ", and " + std::to_string(calls.size() - most) + " more";
    }
    return text;
}

std::string callCounts(const std::vector<std::string>& calls) {
    if (calls.empty()) {
        return "no host call";
    }
    std::map<std::string, int> counts;
    for (const std::string& call : calls) {
        // Without a parenthesis find gives npos, and the whole text counts as the name.
        ++counts[call.substr(0, call.find('('))];
    }
    std::string text;
    for (const auto& [name, count] : counts) {
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + name;
    }
    return text;
}

std::string walkCounts(const Rig& rig, int names) {
    const std::size_t objects = rig.host.scene.itemsOfType(DROVEL_ITEM_TYPE_OBJECT).size();
    // Two names over five objects give 10 here. The result is worded and ordered as callCounts
    // writes it, so the two strings compare directly.
    const std::string each = std::to_string(names * objects);
    return std::to_string(names) + " firstItem, " + each + " itemName, " + each + " nextItem";
}

std::string motionText(const Motion& motion) {
    if (motion.wroteNothing()) {
        return "nothing written";
    }
    auto part = [](const char* name, const std::optional<Vec3>& value) {
        return std::string(name) + " " + (value ? formatVector(*value) : "not written");
    };
    return part("position", motion.position) + ", " + part("rotation", motion.rotation) + ", " +
           part("scaling", motion.scaling);
}

SaveSeen saveSeen(Rig& rig, void* instance) {
    SaveSeen seen;
    // The save has run, and seen.lines is filled, before the loop looks at its first call.
    for (const std::string& call :
         callsDuring(rig, [&] { seen.lines = rig.saveTexts(instance); })) {
        if (!call.starts_with("write(")) {
            seen.asked.push_back(call);
        }
    }
    return seen;
}

std::string viewOf(Rig& rig, void* instance, bool describe) {
    const SaveSeen saved = saveSeen(rig, instance);
    std::string view = "saves " + listed(saved.lines) + " with " + callList(saved.asked);
    if (describe && rig.handler.version() == 2) {
        view += "; describes itself as " + quoted(rig.handler.describe(instance));
    }
    Motion motion;
    const std::vector<std::string> calls =
        callsDuring(rig, [&] { motion = rig.evaluate(instance, 1.5); });
    return view + "; evaluated at 1.5 makes " + callList(calls, 40) + " and has " +
           motionText(motion);
}

std::string lagLine(float lag) {
    if (std::isinf(lag)) {
        return lag < 0 ? "LAG_RATE -1e39" : "LAG_RATE 1e39";
    }
    char text[64];
    // Precision 16 counts the digits after the point: 0.25 gives 2.5000000000000000e-01. to_chars
    // writes no NUL, so end.ptr marks where the text stops.
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(lag),
                                   std::chars_format::scientific, 16);
    return "LAG_RATE " + std::string(text, end.ptr);
}

} // namespace drovel::checks
