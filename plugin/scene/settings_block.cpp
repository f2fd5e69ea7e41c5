#include "plugin/scene/settings_block.h"

#include <cmath>
#include <cstdint>

#include "plugin/follower/item_names.h"
#include "plugin/scene/line_io.h"
#include "plugin/text/nearest_float.h"

namespace drovel {

namespace {

constexpr char kNoObject[] = "none";

// The text of a name line. A set id is refreshed from the host first, unless
// there is no item-information service to ask. With no id the stored name is
// written as it stands: an object that is missing from this scene (not yet
// imported, renamed in another file, left out of a render node's scene) must
// keep its link for the scene where it is there. "none" stands for no name
// at all, which is how an animator removes a link.
const char* nameLineText(ItemId id, char* name, std::size_t capacity, const ItemInfoService* info) {
    if (id != 0) {
        if (info != nullptr) {
            copyItemName(id, name, capacity, *info);
        }
        return name;
    }
    return name[0] != '\0' ? name : kNoObject;
}

// The lag as the line carries it. An infinite lag (a hand-edited number
// too large for a float brings one about) has no " %f" text that reads back,
// so it is written as 2^128, the first number whose nearest float is
// infinite: the next load gives the same lag.
double lagToWrite(float lag) {
    if (std::isinf(lag)) {
        return std::signbit(lag) ? -0x1p128 : 0x1p128;
    }
    return static_cast<double>(lag);
}

// The mask is the number truncated toward zero, modulo 65536; a number
// whose truncation leaves the 64-bit signed range, or not a number, gives 0.
std::uint16_t maskFromValue(double value) {
    if (!(value >= -0x1p63 && value < 0x1p63)) {
        return 0;
    }
    const auto whole = static_cast<std::int64_t>(value);
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole) & 0xFFFFu);
}

// One line inside the block, after the end keyword has been ruled out. The
// first keyword that the key matches decides; a name line is read whole.
void applyLine(LagInstance& instance, const LoadStream& stream, const LineRecord& record) {
    if (compareKey("LAG_RATE", record) == 0) {
        instance.lagRate = text::nearestFloat(record.value);
    } else if (compareKey("ELEMENT", record) == 0) {
        instance.elementMask = maskFromValue(record.value);
    } else if (compareKey("CTRL", record) == 0) {
        readRawLine(stream, instance.ctrlName, kCtrlNameSize);
        instance.ctrlId = 0;
    } else if (compareKey("REFERENCE", record) == 0) {
        readRawLine(stream, instance.referenceName, kReferenceNameSize);
        instance.referenceId = 0;
    }
}

} // namespace

void saveInstance(LagInstance& instance, const SaveStream& stream, const ItemInfoService* info) {
    writeLine(stream, "DROVEL_START");
    writeKeyValueLine(stream, "LAG_RATE", lagToWrite(instance.lagRate));
    writeKeyValueLine(stream, "ELEMENT", static_cast<double>(instance.elementMask));
    writeLine(stream, "CTRL");
    writeLine(stream, nameLineText(instance.ctrlId, instance.ctrlName, kCtrlNameSize, info));
    writeLine(stream, "REFERENCE");
    writeLine(stream,
              nameLineText(instance.referenceId, instance.referenceName, kReferenceNameSize, info));
    writeLine(stream, "DROVEL_END");
}

void loadInstance(LagInstance& instance, const LoadStream& stream) {
    LineRecord record{};
    readKeyValueLine(stream, record);
    if (compareKey("DROVEL_START", record) != 0) {
        return;
    }
    // An exhausted stream gives the empty key, which ends the block.
    for (;;) {
        readKeyValueLine(stream, record);
        if (compareKey("DROVEL_END", record) == 0) {
            break;
        }
        applyLine(instance, stream, record);
    }
    instance.namesResolved = 0;
}

} // namespace drovel
