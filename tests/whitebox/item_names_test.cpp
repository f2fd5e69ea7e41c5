// White-box: storing the host's name of an item in a destination of another
// size than the module's names have, which no host can see. The names a
// save writes, cut at 255 bytes or empty for no text, are checked through
// the descriptor by the persistence checks.
#include "plugin/follower/item_names.h"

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

TEST(CopyItemName, CutsToADestinationShorterThanAName) {
    // Names are stored in 256 bytes, and what a save and a load do with
    // them is checked through the descriptor; a shorter destination is
    // cut the same way.
    ItemInfoService info{};
    info.itemName = &itemNameOf;
    const std::string name(35, 'a');
    // The host's text in a buffer of its exact size: nothing past its NUL
    // is read.
    std::vector<char> hostText(name.begin(), name.end());
    hostText.push_back('\0');
    currentName = hostText.data();
    std::vector<char> destination(30, '#');
    copyItemName(7, destination.data(), destination.size(), info);
    EXPECT_EQ(std::string(destination.data()), name.substr(0, 29));
}

} // namespace
} // namespace drovel
