// A page that plays a run: one HTML file, its script and styles inside it,
// that needs nothing else (no network, no file beside it). It shows every
// object moving in a top view and a side view, each follower with its
// trail and its line to the object it trails, with play and pause, a time
// slider, a speed control and a switch for each object.
//
// The page is made in pieces as the run makes its frames, like the CSV: the
// head, then a line of numbers per frame, then the tail that holds the
// page's script; so a run of any length needs the memory of one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulator/pose.h"
#include "host/simulator/simulator.h"

namespace drovel::cli {

class HtmlPreview {
public:
    // The objects' names, in the order of the poses of every frame; the
    // followers (indexes among them), in the order of the reads of every
    // frame; title heads the page (the scene's name, say).
    //
    // The page holds `heldFrames` frames, evenly spaced from the first to
    // the last, both included; none (0) chooses as many as keep the page
    // within kBudgetBytes.
    HtmlPreview(std::vector<std::string> names, std::vector<std::size_t> followers,
                std::string title, int firstFrame, int lastFrame, double fps,
                std::int64_t heldFrames = 0);

    // A page that a browser opens in seconds: 200 objects over 20,000
    // frames would be over 100 MB.
    static constexpr std::size_t kBudgetBytes = std::size_t{16} << 20;

    // How many frames it holds; whether it holds that frame; and, when it
    // holds fewer than all, or is left over its budget by its objects, why
    // (for the page and the command's output).
    std::int64_t heldFrames() const { return held_; }
    bool holds(int frame) const;
    std::string heldNote() const;
    // What the page's head says of the scene: its rate, range and objects.
    std::string facts() const;

    // Everything before the first frame.
    std::string head() const;
    // One frame: every object's pose, and where each follower read its
    // reference at that frame (none when it read none).
    using Read = std::optional<simulator::Simulator::ReferenceRead>;
    std::string frame(int frame, double time, const std::vector<simulator::Pose>& poses,
                      const std::vector<Read>& reads) const;
    // Everything after the last frame: the script that plays them.
    std::string tail() const;

private:
    std::vector<std::string> names_;
    std::vector<std::size_t> followers_;
    std::string title_;
    int firstFrame_, lastFrame_;
    double fps_;
    std::int64_t range_;
    std::int64_t held_;
    bool chosen_; // held_ given, not worked out from the budget
    // Of a page that chose its frames by the budget: the most its parts
    // without a frame and a frame can take, and whether the first and the
    // last frame may take it over.
    std::size_t fixedBytes_ = 0, frameBytes_ = 0;
    bool overBudget_ = false;
};

// Text as a JSON string that can stand inside an HTML <script> element:
// valid UTF-8 first (asValidUtf8), then every character outside printable
// ASCII, and < > &, as \u escapes, so that no "</script>" or "<!--" in a
// name can end or bend the script, whatever the page's encoding.
std::string scriptString(std::string_view text);

// A number as the page's script reads it back: exact, and Infinity,
// -Infinity or NaN for what is not finite.
std::string scriptNumber(double value);

} // namespace drovel::cli
