// Storing the host's name of an item: the cut at the buffer's size, the
// zero fill behind the NUL, and a host that gives no text.
#include "follower/item_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovel {
namespace {

// The item-information table of these tests: one name, or none at all.
const char* currentName = nullptr;
const char* itemNameOf(ItemId) {
    return currentName;
}

TEST(CopyItemName, StoresTheHostsNameCutToTheDestination) {
    ItemInfoService info{};
    info.itemName = &itemNameOf;
    struct Case {
        std::string name;
        std::size_t capacity;
        std::string stored;
    };
    const std::string long300 = std::string(150, 'a') + std::string(150, 'b');
    const Case cases[] = {
        {long300.substr(0, 35), 30, long300.substr(0, 29)},
        {long300.substr(0, 254), 256, long300.substr(0, 254)},
        {long300.substr(0, 255), 256, long300.substr(0, 255)},
        {long300.substr(0, 256), 256, long300.substr(0, 255)},
        {long300, 256, long300.substr(0, 255)},
        {"Leader 2", 256, "Leader 2"},
        {"", 256, ""},
    };
    for (const Case& c : cases) {
        // The host's text in a buffer of its exact size: nothing past its
        // NUL is read.
        std::vector<char> hostText(c.name.begin(), c.name.end());
        hostText.push_back('\0');
        currentName = hostText.data();
        std::vector<char> destination(c.capacity, '#');
        copyItemName(7, destination.data(), c.capacity, info);
        EXPECT_EQ(std::string(destination.data()), c.stored) << c.name << " in " << c.capacity;
    }
}

TEST(CopyItemName, NoTextFromTheHostStoresAnEmptyName) {
    ItemInfoService info{};
    info.itemName = &itemNameOf;
    currentName = nullptr;
    char name[30] = "Old name";
    copyItemName(7, name, sizeof name, info);
    EXPECT_STREQ(name, "");
}

} // namespace
} // namespace drovel
