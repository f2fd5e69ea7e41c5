// The motion handler's activation: which entries each interface version
// gets, and the item-information lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/module_fixture.h"

namespace drovel::test {
namespace {

using ::testing::ElementsAre;

TEST(Activation, Version2WritesAllSevenEntriesThenLooksUpItemInfo) {
    host::Host host;
    host::MotionHandler handler(module(), host, 2);
    EXPECT_EQ(handler.activationResult(), 0);
    // One letter for each table entry in order: "w" where the activation wrote it, "-" where it
    // left the entry as the host had it.
    EXPECT_EQ(handler.writtenEntries(), "wwwwwww");
    // The whole trace is compared, so a second lookup, or a call to any other host service that is
    // traced during activation, fails here too.
    EXPECT_THAT(host.trace.lines(), ElementsAre("lookup(\"LW Item Info\", 0)"));
}

TEST(Activation, Version1WritesSixEntriesWithItsOwnCreateAndCopyAndLeavesEntry7) {
    host::Host host;
    host::MotionHandler v1(module(), host, 1);
    host::MotionHandler v2(module(), host, 2);
    ASSERT_EQ(v1.activationResult(), 0);
    // The two tables come from one module, so equal pointers mean that both versions share one
    // implementation of an entry, and unequal ones that version 1 has its own.
    const MotionHandlerTableV1& one = v1.version1Table();
    const MotionHandlerTable& two = v2.table();
    EXPECT_EQ(v1.writtenEntries(), "wwwwww-") << "entry 7 stays the host's";
    // The two create entries have different signatures and so different pointer types, which
    // cannot be compared until both are cast. Entries such as destroy have one type in both tables
    // and are compared directly.
    EXPECT_NE(reinterpret_cast<const void*>(one.create), reinterpret_cast<const void*>(two.create))
        << "version 1 create is the one-argument adapter";
    EXPECT_EQ(one.destroy, two.destroy);
    EXPECT_NE(reinterpret_cast<const void*>(one.copy), reinterpret_cast<const void*>(two.copy))
        << "version 1 copy is the two-argument adapter";
    EXPECT_EQ(one.load, two.load);
    EXPECT_EQ(one.save, two.save);
    EXPECT_EQ(one.evaluate, two.evaluate);
}

class UnsupportedVersion : public ::testing::TestWithParam<int> {};

TEST_P(UnsupportedVersion, Gives1WritesNothingAndLooksNothingUp) {
    host::Host host;
    // A working activation first, so that itemInfo holds a table...
    host::MotionHandler working(module(), host, 2);
    void* instance = working.create();
    // Drops the lookup made by the working activation, so that the empty trace below speaks of the
    // refused one alone.
    host.trace.clear();

    host::MotionHandler refused(module(), host, GetParam());
    EXPECT_EQ(refused.activationResult(), 1);
    EXPECT_EQ(refused.writtenEntries(), "-------");
    EXPECT_TRUE(host.trace.lines().empty());

    // ...which the refused activation left in place: evaluation still asks it.
    working.evaluate(instance, 1, 1.0);
    // One scan for each of the two names. Had the refused activation emptied itemInfo, evaluation
    // would have had nothing to ask and the count would be 0.
    EXPECT_EQ(host.trace.count("firstItem("), 2u);
    working.destroy(instance);
}

// 0 and 3 lie just outside the supported versions 1 and 2. 0x10002 has 2 in its low 16 bits, so a
// check that narrowed the version to 16 bits would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(Versions, UnsupportedVersion, ::testing::Values(0, 3, -1, 4, 0x10002));

TEST(Activation, AFailedLookupGives2WithTheTableFilledAndItemInfoEmpty) {
    host::Host host;
    host.missingServices.insert("LW Item Info");
    host::MotionHandler handler(module(), host, 2);
    EXPECT_EQ(handler.activationResult(), 2);
    EXPECT_EQ(handler.writtenEntries(), "wwwwwww");

    // With no item information, evaluation calls nothing and writes nothing,
    // and the names stay unresolved for a later activation to serve.
    void* instance = handler.create();
    host.trace.clear();
    const host::Motion motion = handler.evaluate(instance, 1, 1.0);
    EXPECT_TRUE(motion.wroteNothing());
    EXPECT_TRUE(host.trace.lines().empty());
    EXPECT_EQ(fields(instance).namesResolved, 0);

    host.missingServices.clear();
    host::MotionHandler again(module(), host, 2);
    EXPECT_EQ(again.activationResult(), 0);
    // Evaluates through the first handler although the second activation did the lookup: the item
    // information belongs to the module, not to a handler or an instance.
    handler.evaluate(instance, 1, 1.0);
    EXPECT_EQ(fields(instance).namesResolved, 1);
    handler.destroy(instance);
}

// An item-information table of the test's own, to tell two lookups apart.
int secondTableCalls = 0;
// Returning 0 ends a scan at once, so each name lookup costs exactly one call here, and the
// entries of the table left null are never needed.
ItemId countingFirstItem(int32_t, ItemId) {
    ++secondTableCalls;
    return 0;
}

TEST(Activation, ItemInfoHoldsTheLatestLookupsResult) {
    host::Host host;
    host::MotionHandler first(module(), host, 2);
    ASSERT_EQ(first.activationResult(), 0);

    ItemInfoService second{};
    second.firstItem = countingFirstItem;
    host.provideService("LW Item Info", &second);
    host::MotionHandler again(module(), host, 2);
    ASSERT_EQ(again.activationResult(), 0);

    void* instance = first.create();
    // The counter is shared by the whole process, so it is set to 0 just before the evaluation it
    // measures.
    secondTableCalls = 0;
    first.evaluate(instance, 1, 1.0);
    EXPECT_EQ(secondTableCalls, 2) << "both name lookups went to the second table";
    EXPECT_EQ(host.trace.count("firstItem("), 0u);
    first.destroy(instance);
}

} // namespace
} // namespace drovel::test
