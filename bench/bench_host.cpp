/*
 * Serves a numbered list of generated objects to the module through plain callbacks, and keeps
 * settings lines in fixed blocks. setScene builds the names first; the item callbacks then read
 * the shared count and name storage, so a new scene changes what every earlier table and lookup
 * answers. Parameter reads echo their arguments back as numbers, and writes land in a static
 * array. The two stream callbacks get their LineBlock through the data pointer that saveStream and
 * loadStream store, so the block must outlive the stream.
 */
#include "bench/bench_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace drovel::bench {

namespace {

// Even the largest 32-bit number fits: "Item 4294967295" is 15 characters and the NUL makes 16.
constexpr std::size_t kNameSize = 16; // "Item 100000" and more fit

std::vector<char> names; // objectCount() slots of kNameSize, set up front
std::uint32_t count = 0;

// The vectors set, kept so that no write can be left out.
double sink[8][3];

ItemId DROVEL_CALL firstItem(std::int32_t type, ItemId) {
    return type == DROVEL_ITEM_TYPE_OBJECT && count > 0 ? 1 : 0;
}

// With three objects a walk goes 1, 2, 3 and then 0, which ends it.
ItemId DROVEL_CALL nextItem(ItemId item) {
    return item < count ? item + 1 : 0;
}

const char* DROVEL_CALL itemName(ItemId item) {
    return objectName(item);
}

void DROVEL_CALL itemParam(ItemId item, std::int32_t code, double time, double vector[3]) {
    vector[0] = time;
    vector[1] = static_cast<double>(item);
    vector[2] = static_cast<double>(code);
}

void DROVEL_CALL getParam(std::int32_t code, double time, double vector[3]) {
    vector[0] = time;
    vector[1] = -1.0;
    vector[2] = static_cast<double>(code);
}

void DROVEL_CALL setParam(std::int32_t code, const double vector[3]) {
    // The mask keeps the index within 0 to 7 for any code, negative ones included; codes that
    // differ by a multiple of 8 share a slot.
    double* kept = sink[code & 7];
    kept[0] = vector[0];
    kept[1] = vector[1];
    kept[2] = vector[2];
}

const ItemInfoService service = [] {
    ItemInfoService table{};
    table.firstItem = firstItem;
    table.nextItem = nextItem;
    table.itemName = itemName;
    table.itemParam = itemParam;
    return table;
}();

void* DROVEL_CALL lookupService(const char* name, int) {
    return std::strcmp(name, DROVEL_SERVICE_ITEM_INFO) == 0 ? const_cast<ItemInfoService*>(&service)
                                                            : nullptr;
}

void DROVEL_CALL writeLine(void* data, const char* text, std::int32_t length) {
    auto& block = *static_cast<LineBlock*>(data);
    if (block.count < LineBlock::kMaxLines && length > 0) {
        // The length counts the module's NUL: keep the text up to it, never
        // reading past what was given nor writing past the line.
        const std::size_t limit =
            std::min(static_cast<std::size_t>(length), LineBlock::kLineSize) - 1;
        const std::size_t size = strnlen(text, limit);
        std::memcpy(block.line[block.count], text, size);
        block.line[block.count][size] = '\0';
        block.length[block.count] = length;
    }
    // Lines past kMaxLines still raise the count, so after a save it can exceed the number of
    // lines held.
    ++block.count;
}

// A line too long for the buffer is cut to max - 1 characters and its rest is lost, since the next
// read moves on to the next line. The result leaves out the NUL, so an empty line and the end of
// the block both give 0. A max of 0 or less consumes no line.
std::int32_t DROVEL_CALL readLine(void* data, char* buffer, std::int32_t max) {
    auto& block = *static_cast<LineBlock*>(data);
    if (max <= 0) {
        return 0;
    }
    const char* text = block.next < block.count ? block.line[block.next] : "";
    ++block.next;
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(max) - 1) {
        length = static_cast<std::size_t>(max) - 1;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<std::int32_t>(length);
}

} // namespace

// Rebuilds the name storage, so pointers obtained from objectName before the call must not be used
// after it.
void setScene(std::uint32_t objects) {
    count = objects;
    names.assign(static_cast<std::size_t>(objects) * kNameSize, '\0');
    for (std::uint32_t i = 0; i < objects; ++i) {
        std::snprintf(&names[i * kNameSize], kNameSize, "Item %06u", i + 1);
    }
}

std::uint32_t objectCount() {
    return count;
}

const char* objectName(ItemId id) {
    return id >= 1 && id <= count ? &names[(id - 1) * kNameSize] : nullptr;
}

GlobalLookup lookup() {
    return lookupService;
}

const ItemInfoService& itemInfo() {
    return service;
}

MotionAccess motionAccess(double time) {
    MotionAccess access{};
    access.item = 1;
    access.time = time;
    access.getParam = getParam;
    access.setParam = setParam;
    return access;
}

void LineBlock::assign(const char* const* lines, std::size_t lineCount) {
    count = 0;
    next = 0;
    for (std::size_t i = 0; i < lineCount && i < kMaxLines; ++i) {
        std::snprintf(line[i], kLineSize, "%s", lines[i]);
        // Counts the NUL, as writeLine's length does: "CTRL" is stored with length 5. A line cut
        // to fit gets the length of the cut text.
        length[i] = static_cast<std::int32_t>(std::strlen(line[i]) + 1);
        ++count;
    }
}

SaveStream saveStream(LineBlock& block) {
    return SaveStream{0, &block, writeLine};
}

LoadStream loadStream(LineBlock& block) {
    return LoadStream{0, &block, readLine};
}

} // namespace drovel::bench
