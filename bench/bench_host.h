// The least host that can run the module: its services are bare C functions
// over fixed arrays, with no call trace, no std::function and no text built
// on the way. What it costs per call is what the floors pay too, so that the
// module's own work is what stands out.
//
// One scene at a time, as the host's tables have no context of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/hostapi/host.h"

namespace drovel::bench {

// Objects 1 to count, named "Item 000001", "Item 000002", ... in list order.
// Object 1 is the follower of every motion access.
void setScene(std::uint32_t count);
std::uint32_t objectCount();
// The name itemName gives for id; null for an id outside the scene.
const char* objectName(ItemId id);

GlobalLookup lookup(); // "LW Item Info"; null for every other service
const ItemInfoService& itemInfo();

// itemParam(item, code, time) gives {time, item, code}; getParam(code, time)
// gives {time, -1, code}; so the control object's Z at any time is 1.
// setParam keeps the vector in a sink, one per code.
MotionAccess motionAccess(double time);

// A settings block in fixed storage, for both streams: the save stream
// appends each written line (up to kMaxLines, the rest are counted and
// dropped), the load stream delivers line `next` and then empty lines.
struct LineBlock {
    static constexpr std::size_t kMaxLines = 16;
    static constexpr std::size_t kLineSize = 256;
    char line[kMaxLines][kLineSize];
    std::int32_t length[kMaxLines]; // as write was given it
    std::size_t count = 0;          // lines written or held
    std::size_t next = 0;           // the next line a read delivers

    void assign(const char* const* lines, std::size_t lineCount);
};
SaveStream saveStream(LineBlock& block);
LoadStream loadStream(LineBlock& block);

} // namespace drovel::bench
