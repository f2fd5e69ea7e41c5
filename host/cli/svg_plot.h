// Plots of a run as plain SVG: one row per follower, one panel per channel
// group (position, rotation, scaling), each follower's channels against its
// reference's over time.
//
// The plot takes the frames as the run makes them and keeps, of each
// object's channel, at most kPlotBuckets pairs of points, whatever the
// length of the run: the frames are split into kPlotBuckets runs of
// neighbouring frames, and of each run the lowest and the highest value are
// drawn, at their own frames, so that every peak shows. A run of at most
// kPlotBuckets frames keeps every frame. A panel is 330 units wide, so more
// points would not show; the memory is about 43 KB per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulator/pose.h"

namespace drovel::cli {

class RunPlot {
public:
    static constexpr std::int64_t kPlotBuckets = 200;
    // Rows drawn unless chosen: about 90 KB of picture each, so that the
    // picture opens in a viewer (1,000 rows were 96 MB).
    static constexpr std::size_t kMaxRows = 50;

    // The objects' names, in the order of the poses of every frame, and the
    // run's frame range.
    RunPlot(std::vector<std::string> names, int firstFrame, int lastFrame, double fps);

    // The frames, in order from the first.
    void add(int frame, const std::vector<simulator::Pose>& poses);

    // One row of the plot: a follower and the object it trails, if any.
    struct Row {
        std::size_t object;
        std::optional<std::size_t> reference;
    };
    // The picture, in pieces, to out; title heads it (the scene's name, say).
    void write(const std::vector<Row>& rows, const std::string& title,
               const std::function<void(std::string_view)>& out) const;
    std::string draw(const std::vector<Row>& rows, const std::string& title) const;

private:
    friend class PlotPicture;
    // The lowest and the highest value of a run of frames, and their frames
    // (counted from the first).
    struct Bucket {
        double low = 0.0, high = 0.0;
        std::uint32_t lowAt = 0, highAt = 0;
    };
    std::int64_t frameCount() const { return frameCount_; }
    double timeAt(std::uint32_t offset) const;
    // By bucket first: the frames fill one bucket at a time.
    std::size_t indexOf(std::int64_t bucket, std::size_t object, int channel) const;
    const Bucket& bucket(std::int64_t bucket, std::size_t object, int channel) const {
        return buckets_[indexOf(bucket, object, channel)];
    }

    std::vector<std::string> names_;
    int firstFrame_;
    std::int64_t frameCount_;
    double fps_;
    std::int64_t bucketCount_;
    std::vector<Bucket> buckets_; // by bucket, object, channel
};

// Text for SVG and XML 1.0, well-formed whatever the bytes: & < > " ' as
// entities, tab and line breaks as character references, and U+FFFD for
// what XML cannot hold (other control characters, U+FFFE, U+FFFF) and for
// each ill-formed UTF-8 part (asValidUtf8).
std::string escapeXml(const std::string& text);

} // namespace drovel::cli
