// Every call the module makes into the host, in order, as readable lines such
// as `itemParam(2, 5, 0.75)` or `write("DROVEL_START", 13)`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/testhost/scene_items.h"

namespace drovel::testhost {

// The shortest text that reads back as exactly this double.
std::string formatNumber(double value);
std::string formatVector(const Vec3& value);
// Text in double quotes, with bytes outside printable ASCII as \xNN; "null"
// for no text.
std::string quoted(const char* text);
std::string quoted(std::string_view text);

class CallTrace {
public:
    void add(std::string line) {
        if (enabled) {
            lines_.push_back(std::move(line));
        }
    }
    // For the calls a long run makes millions of: the line is only made
    // when the trace is on.
    template <typename MakeLine>
    void addMade(MakeLine makeLine) {
        if (enabled) {
            lines_.push_back(makeLine());
        }
    }
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // The lines that begin with prefix, e.g. "itemName(".
    std::vector<std::string> startingWith(std::string_view prefix) const;
    std::size_t count(std::string_view prefix) const { return startingWith(prefix).size(); }

    bool enabled = true;

private:
    std::vector<std::string> lines_;
};

} // namespace drovel::testhost
