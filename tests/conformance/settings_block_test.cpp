// The settings block through the table's load and save entries, over the
// host's line streams: the exact lines and lengths written, how each line
// read is taken, and the hosts that deliver short, long or no lines.
//
// Every suite here is named SettingsBlock..., and runs a second time with
// the process in a comma-decimal locale: the expected texts are literals, so
// the two runs hold the module to the same bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/testhost/streams.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// The block is eight lines at fixed positions: start, lag, mask, CTRL and its name, REFERENCE and
// its name, end. A name stands alone on the line after its keyword, so the tests below pick single
// lines by index: 1 for the lag, 2 for the mask, 4 and 6 for the names. An empty name is written
// as "none".
const Lines kDefaultBlock = {"DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL",
                             "none",         "REFERENCE",         "none",             "DROVEL_END"};

// Serves both as the text a save must give and as the input of loads. The two objects it names are
// in the scene only where a test adds them.
const Lines kLeaderBlock = {"DROVEL_START", "LAG_RATE 1.500000", "ELEMENT 5.000000", "CTRL",
                            "LagCtl",       "REFERENCE",         "Leader 2",         "DROVEL_END"};

// How the host's load stream behaves once its lines are used up, and with a
// line that does not fit the module's buffer.
struct LoadingHost {
    // False means that each read past the last line gives an empty line; true means that such a
    // read delivers nothing. The module must end the block in both cases.
    bool deliversNothingWhenExhausted = false;
    // True leaves the buffer full with no terminator when the line is too long, so the module has
    // to end the text itself; false means that the host cuts the line.
    bool fillsBufferWithoutNul = false;
};

// All four combinations. The tests that loop over them expect one result for all, so what the
// module reads may not depend on the host's habits.
const LoadingHost kLoadingHosts[] = {
    {false, false}, {true, false}, {false, true}, {true, true}};

std::string describe(const LoadingHost& h) {
    return std::string(h.deliversNothingWhenExhausted ? "nothing" : "empty lines") +
           " when exhausted, " + (h.fillsBufferWithoutNul ? "fills without NUL" : "cuts");
}

class SettingsBlock : public HandlerTest {
protected:
    // The follower enters the scene before any object of a test, so the next two objects get the
    // ids 2 and 3 that the literal traces below spell out.
    SettingsBlock() { follower = host.scene.addObject("Follower"); }

    // The lines the host receives, as texts only; the trace keeps the lengths.
    Lines save(void* instance) { return host::LineSink::texts(handler.saveLines(instance)); }

    // Loads lines and reports how many reads the module made.
    std::size_t load(void* instance, const Lines& lines, const LoadingHost& how = {}) {
        // Each call builds a new source that starts at the first line, so its read count belongs
        // to this load alone. Reads past the last line count too: three lines without an end line
        // give 4.
        host::LineSource source(host.trace, lines);
        source.deliverNothingWhenExhausted = how.deliversNothingWhenExhausted;
        source.fillBufferWithoutNul = how.fillsBufferWithoutNul;
        // The null return is checked for every load made through this helper, a load that rejects
        // its first line included.
        EXPECT_EQ(handler.load(instance, source.stream()), nullptr);
        return source.reads();
    }

    // Evaluation is the step that turns the names of a loaded instance into ids; neither load nor
    // save does it.
    void evaluate(void* instance) { handler.evaluate(instance, follower, 1.0); }

    ItemId follower = 0;
};

// ---- Saving ------------------------------------------------------------

TEST_F(SettingsBlock, ANewInstanceIsSavedAsTheDefaultBlockWithItsLengths) {
    void* instance = create();
    // A copy rather than a reference, since the bytes are compared with it after the save.
    const LagInstance before = fields(instance);
    host::LineSink sink(host.trace);
    EXPECT_EQ(handler.save(instance, sink.stream()), nullptr);

    EXPECT_EQ(sink.lines(), kDefaultBlock);
    // Each length counts the closing NUL: "DROVEL_START" has 12 characters and is written as 13.
    // The mask is an integer but is written with six decimals, like the lag. The match covers the
    // whole trace, so it also shows that the host is asked for no name here.
    EXPECT_THAT(takeTrace(), ElementsAre("write(\"DROVEL_START\", 13)",
                                         "write(\"LAG_RATE 0.250000\", 18)",
                                         "write(\"ELEMENT 0.000000\", 17)",
                                         "write(\"CTRL\", 5)",
                                         "write(\"none\", 5)",
                                         "write(\"REFERENCE\", 10)",
                                         "write(\"none\", 5)",
                                         "write(\"DROVEL_END\", 11)"));
    EXPECT_EQ(std::memcmp(&before, instance, sizeof(LagInstance)), 0) << "a save of no objects";
}

TEST_F(SettingsBlock, SavesTheHostsCurrentNamesAskedJustBeforeTheirLines) {
    const ItemId lagCtl = host.scene.addObject("LagCtl");
    const ItemId leader = host.scene.addObject("Leader 2");
    void* instance = create();
    // A reference, so the checks after the save see what the save wrote into the instance.
    LagInstance& s = fields(instance);
    s.lagRate = 1.5f;
    s.elementMask = 5;
    s.ctrlId = lagCtl;
    // Both stored names differ from those in the scene. A save that trusted the stored text while
    // the id is set would write "Old ctrl" and fail here.
    std::strcpy(s.ctrlName, "Old ctrl");
    s.referenceId = leader;
    std::strcpy(s.referenceName, "Old reference");
    s.namesResolved = 1;

    EXPECT_EQ(save(instance), kLeaderBlock);
    // The order matters as well as the texts: each name is fetched after its keyword line has gone
    // out and directly before its own line.
    EXPECT_THAT(takeTrace(), ElementsAre("write(\"DROVEL_START\", 13)",
                                         "write(\"LAG_RATE 1.500000\", 18)",
                                         "write(\"ELEMENT 5.000000\", 17)",
                                         "write(\"CTRL\", 5)",
                                         "itemName(2) -> \"LagCtl\"",
                                         "write(\"LagCtl\", 7)",
                                         "write(\"REFERENCE\", 10)",
                                         "itemName(3) -> \"Leader 2\"",
                                         "write(\"Leader 2\", 9)",
                                         "write(\"DROVEL_END\", 11)"));
    // The refreshed names stay in the instance; nothing else changes.
    EXPECT_STREQ(s.ctrlName, "LagCtl");
    EXPECT_STREQ(s.referenceName, "Leader 2");
    EXPECT_EQ(s.ctrlId, lagCtl);
    EXPECT_EQ(s.referenceId, leader);
    // Refreshing the names leaves the ids valid, so the instance stays resolved and needs no new
    // lookup.
    EXPECT_EQ(s.namesResolved, 1);
}

TEST_F(SettingsBlock, ARenamedObjectIsSavedUnderItsNewName) {
    const ItemId leader = host.scene.addObject("Leader");
    void* instance = create();
    std::strcpy(fields(instance).referenceName, "Leader");
    // Without this evaluation the id would still be 0, and the save would write the stored text
    // instead of asking the host.
    evaluate(instance);
    ASSERT_EQ(fields(instance).referenceId, leader);

    host.scene.rename(leader, "Leader renamed");
    // The save goes by the id, so it finds the object under its new name. Writing the stored
    // "Leader" would leave the next load with a name that no object has.
    EXPECT_EQ(save(instance)[6], "Leader renamed");
    EXPECT_STREQ(fields(instance).referenceName, "Leader renamed");
}

// A name of that many bytes, no two neighbours alike.
std::string nameOfLength(std::size_t length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        // The letters repeat every 26 bytes, so a cut at the wrong place or a shifted copy changes
        // the text. A name of 255 bytes, for example, ends at i = 254, and 254 % 26 = 20 gives
        // 'u'.
        name += static_cast<char>('a' + i % 26);
    }
    return name;
}

TEST_F(SettingsBlock, ItemNamesAreSavedWholeUpTo255Bytes) {
    // 31 and 32 straddle a cut at 31 bytes, while 254 to 256 straddle the real limit of 255. At
    // 300 the name is far past it.
    for (std::size_t length : {31u, 32u, 254u, 255u, 256u, 300u}) {
        SCOPED_TRACE("names of " + std::to_string(length) + " bytes");
        const std::string name = nameOfLength(length);
        const std::string stored = name.substr(0, 255);
        void* instance = create();
        // Both objects get the same name, so a single count of 2 below covers the CTRL and the
        // REFERENCE line.
        fields(instance).ctrlId = host.scene.addObject(name);
        fields(instance).referenceId = host.scene.addObject(name);
        // Drops what the earlier rounds recorded, so that the count below belongs to this save.
        host.trace.clear();
        const Lines lines = save(instance);
        EXPECT_EQ(lines[4], stored);
        EXPECT_EQ(lines[6], stored);
        // The length follows the stored text and not the host's: a name of 300 bytes is written as
        // 255 bytes plus the NUL, so 256.
        EXPECT_EQ(host.trace.count("write(\"" + stored + "\", " +
                                   std::to_string(stored.size() + 1) + ")"),
                  2u);
        EXPECT_EQ(fields(instance).ctrlName, stored);
        EXPECT_EQ(fields(instance).referenceName, stored);

        // Loaded back, the names are the saved lines, byte for byte.
        void* loaded = create();
        load(loaded, lines);
        EXPECT_EQ(fields(loaded).ctrlName, stored);
        EXPECT_EQ(fields(loaded).referenceName, stored);
    }
}

TEST_F(SettingsBlock, ALongNameFollowsItsOwnObjectNotOneNamedLikeItsStart) {
    // Two objects whose names agree in their first 31 bytes; the follower
    // trails the longer one, and a save and load must not move it to the
    // other.
    const std::string longName = nameOfLength(40);
    // Added before the longer one. If a name were cut to 31 bytes anywhere between save and
    // evaluation, the lookup would match this object exactly and the follower would change its
    // leader without any error.
    const ItemId shortOne = host.scene.addObject(longName.substr(0, 31));
    const ItemId longOne = host.scene.addObject(longName);
    ASSERT_NE(shortOne, longOne);
    void* instance = create();
    fields(instance).referenceId = longOne;
    fields(instance).namesResolved = 1;
    const Lines lines = save(instance);
    EXPECT_EQ(lines[6], longName);

    void* loaded = create();
    load(loaded, lines);
    evaluate(loaded);
    EXPECT_EQ(fields(loaded).referenceId, longOne);
    // The comma after the id keeps a longer id with the same leading digits out of the count. All
    // three parameter queries of the evaluation must go to the long-named object.
    EXPECT_EQ(host.trace.count("itemParam(" + std::to_string(longOne) + ", "), 3u);
    EXPECT_EQ(host.trace.count("itemParam(" + std::to_string(shortOne) + ", "), 0u);
}

TEST_F(SettingsBlock, AnItemTheHostGivesNoNameIsSavedWithAnEmptyName) {
    const ItemId nameless = host.scene.addObject("Nameless");
    // The id is valid, but the host answers the question for its name with null.
    host.scene.find(nameless)->nameIsNull = true;
    void* instance = create();
    fields(instance).referenceId = nameless;
    std::strcpy(fields(instance).referenceName, "Before");
    save(instance);
    // The line holds only its NUL, hence length 1. It is not "none": that text stands for an empty
    // stored name when the host is not asked, whereas here the host was asked and its answer
    // replaces the stored "Before".
    EXPECT_EQ(host.trace.count("write(\"\", 1)"), 1u);
    EXPECT_STREQ(fields(instance).referenceName, "");
}

TEST_F(SettingsBlock, MaskBitsAboveTheChannelsAreLoadedAndSavedAgain) {
    void* instance = create();
    // 65024 is 0xFE00, the seven bits above the lowest nine. They must survive a load and a save
    // unchanged, so neither side may mask them off.
    load(instance, {"DROVEL_START", "ELEMENT 65024", "DROVEL_END"});
    EXPECT_EQ(fields(instance).elementMask, 0xFE00);
    EXPECT_EQ(save(instance)[2], "ELEMENT 65024.000000");
}

// ---- Loading -----------------------------------------------------------

TEST_F(SettingsBlock, ASavedBlockLoadsBackUnresolvedLineByLine) {
    void* instance = create();
    LagInstance& s = fields(instance);
    // Neither 41 nor 42 comes from the scene. Reading a name line must clear the id that belonged
    // to the previous name, or the instance would go on following the old object.
    s.ctrlId = 41;
    s.referenceId = 42;
    s.namesResolved = 1;

    EXPECT_EQ(load(instance, kLeaderBlock), 8u) << "nothing is read after the end line";
    // The match is exact, so the load makes no host call besides its reads: it looks up nothing in
    // the scene. Each read offers the full 256 bytes, whatever kind of line is due.
    EXPECT_THAT(takeTrace(), ElementsAre("read(256) -> \"DROVEL_START\"",
                                         "read(256) -> \"LAG_RATE 1.500000\"",
                                         "read(256) -> \"ELEMENT 5.000000\"",
                                         "read(256) -> \"CTRL\"",
                                         "read(256) -> \"LagCtl\"",
                                         "read(256) -> \"REFERENCE\"",
                                         "read(256) -> \"Leader 2\"",
                                         "read(256) -> \"DROVEL_END\""));
    EXPECT_EQ(s.lagRate, 1.5f);
    EXPECT_EQ(s.elementMask, 5);
    EXPECT_STREQ(s.ctrlName, "LagCtl");
    EXPECT_STREQ(s.referenceName, "Leader 2");
    EXPECT_EQ(s.ctrlId, 0u);
    EXPECT_EQ(s.referenceId, 0u);
    EXPECT_EQ(s.namesResolved, 0);

    // The next evaluation finds both objects by name.
    const ItemId lagCtl = host.scene.addObject("LagCtl");
    // The objects are added only after the load, which works because the lookup by name waits for
    // the evaluation. A scene may therefore deliver the settings before the objects they refer to.
    const ItemId leader = host.scene.addObject("Leader 2");
    evaluate(instance);
    EXPECT_EQ(s.ctrlId, lagCtl);
    EXPECT_EQ(s.referenceId, leader);
}

TEST_F(SettingsBlock, TheDefaultBlockLoadsWithNoneAsBothNames) {
    void* instance = create();
    LagInstance& s = fields(instance);
    s.lagRate = 3.0f;
    s.elementMask = 9;
    s.namesResolved = 1;
    // The word "none" is kept as an ordinary name and not turned back into an empty one. A later
    // save with ids of 0 writes it out again, so the text of the block stays the same.
    load(instance, kDefaultBlock);
    EXPECT_EQ(s.lagRate, 0.25f);
    EXPECT_EQ(s.elementMask, 0);
    EXPECT_STREQ(s.ctrlName, "none");
    EXPECT_STREQ(s.referenceName, "none");
    EXPECT_EQ(s.ctrlId, 0u);
    EXPECT_EQ(s.referenceId, 0u);
    EXPECT_EQ(s.namesResolved, 0);
}

// One block as the host delivers it, and what the instance holds after it.
// The instance starts from the defaults with the names below, ids 5 and 6
// and resolved; an id is cleared exactly where a name line was read.
struct BlockCase {
    const char* what;
    Lines lines;
    float lagRate;
    std::uint16_t mask;
    const char* ctrlName;
    const char* referenceName;
    std::size_t reads; // how many lines the load took
};

// These names also act as marks: expectBlock takes a name that is still the old one as proof that
// no name line was read for it. A case must not load one of these two texts.
constexpr char kOldCtrl[] = "Old ctrl";
constexpr char kOldReference[] = "Old reference";

void expectBlock(const BlockCase& c, void* instance, std::size_t reads) {
    const LagInstance& s = fields(instance);
    EXPECT_EQ(s.lagRate, c.lagRate) << c.what;
    EXPECT_EQ(s.elementMask, c.mask) << c.what;
    EXPECT_STREQ(s.ctrlName, c.ctrlName) << c.what;
    EXPECT_STREQ(s.referenceName, c.referenceName) << c.what;
    // The expected id follows from the expected name: 5 while the old name stands, 0 once a name
    // line replaced it. The reference works the same way with 6.
    EXPECT_EQ(s.ctrlId, std::strcmp(c.ctrlName, kOldCtrl) == 0 ? 5u : 0u) << c.what;
    EXPECT_EQ(s.referenceId, std::strcmp(c.referenceName, kOldReference) == 0 ? 6u : 0u)
        << c.what;
    // Expected even where no name line was read. Starting a block is enough to make the instance
    // unresolved.
    EXPECT_EQ(s.namesResolved, 0) << c.what;
    EXPECT_EQ(reads, c.reads) << c.what;
}

// The key is the text up to the first blank and matches a keyword that it begins or equals, so "C"
// is CTRL while "LAG_RATES" and "lag_rate" match nothing. A tab is no blank and stays part of the
// key. An empty key begins every keyword, and since it ends the block, the end keyword has to be
// tried before the others.
TEST_F(SettingsBlock, TakesEachLineByTheFirstKeywordItsKeyIsALeadingPartOf) {
    const char* oc = kOldCtrl;
    // The spelling "or" is an operator in C++ and cannot name a variable.
    const char* orf = kOldReference;
    // The number outlives its line. After "ELEMENT 3.000000" a bare "LAG_RATE" gives a lag of 3,
    // and even "DROVEL_START 6" passes its 6 on. A key followed by a blank is parsed anew, so
    // "LAG_RATE " gives 0. Name lines are never split, so "LagCtl 7" leaves an earlier 2 in force.
    const BlockCase cases[] = {
        {"LAG", {"DROVEL_START", "LAG 2", "DROVEL_END"}, 2.0f, 0, oc, orf, 3},
        {"E", {"DROVEL_START", "E 7", "DROVEL_END"}, 0.25f, 7, oc, orf, 3},
        {"C", {"DROVEL_START", "C", "Box", "DROVEL_END"}, 0.25f, 0, "Box", orf, 4},
        {"R", {"DROVEL_START", "R", "Box", "DROVEL_END"}, 0.25f, 0, oc, "Box", 4},
        {"D ends", {"DROVEL_START", "D", "LAG_RATE 9"}, 0.25f, 0, oc, orf, 2},
        {"DROVEL ends", {"DROVEL_START", "DROVEL", "LAG_RATE 9"}, 0.25f, 0, oc, orf, 2},
        {"DROVEL_E ends", {"DROVEL_START", "DROVEL_E", "LAG_RATE 9"}, 0.25f, 0, oc, orf, 2},
        {"empty line ends", {"DROVEL_START", "", "LAG_RATE 9"}, 0.25f, 0, oc, orf, 2},
        {"leading blank ends", {"DROVEL_START", " 9", "LAG_RATE"}, 0.25f, 0, oc, orf, 2},
        {"DROVEL_S ignored",
         {"DROVEL_START", "DROVEL_S", "LAG_RATE 9", "DROVEL_END"}, 9.0f, 0, oc, orf, 4},
        {"DROVEL_START inside ignored",
         {"DROVEL_START", "DROVEL_START", "LAG_RATE 9", "DROVEL_END"}, 9.0f, 0, oc, orf, 4},
        {"unknown keys ignored",
         {"DROVEL_START", "FOO 5", "LAG_RATES 9", "lag_rate 9", "LAG_RATE\t9", "ELEMENTS 4",
          "REFERENCES", "DROVEL_ENDS", "DROVEL_END"},
         0.25f, 0, oc, orf, 9},
        {"unknown key takes no name line",
         {"DROVEL_START", "CTRLX", "LAG_RATE 2", "DROVEL_END"}, 2.0f, 0, oc, orf, 4},
        {"any order, the later line wins",
         {"DROVEL_START", "REFERENCE", "A", "LAG_RATE 1", "ELEMENT 1", "LAG_RATE 2",
          "REFERENCE", "B", "DROVEL_END"},
         2.0f, 1, oc, "B", 9},
        {"a name line is verbatim, blanks and keywords included",
         {"DROVEL_START", "CTRL", "DROVEL_END", "REFERENCE", "  Leader 2 ", "LAG_RATE 4",
          "DROVEL_END"},
         4.0f, 0, "DROVEL_END", "  Leader 2 ", 7},
        {"a name line may be empty",
         {"DROVEL_START", "REFERENCE", "", "DROVEL_END"}, 0.25f, 0, oc, "", 4},
        {"a line without a number takes the previous one's",
         {"DROVEL_START", "ELEMENT 3.000000", "LAG_RATE", "DROVEL_END"}, 3.0f, 3, oc, orf, 4},
        {"or 0 when no line had one",
         {"DROVEL_START", "LAG_RATE", "ELEMENT", "DROVEL_END"}, 0.0f, 0, oc, orf, 4},
        {"a name line carries no number",
         {"DROVEL_START", "LAG_RATE 2", "CTRL", "LagCtl 7", "LAG_RATE", "DROVEL_END"},
         2.0f, 0, "LagCtl 7", orf, 6},
        {"a blank with no number gives 0",
         {"DROVEL_START", "LAG_RATE 2", "LAG_RATE ", "DROVEL_END"}, 0.0f, 0, oc, orf, 4},
        // Any leading part of the start keyword starts the block.
        {"first line D", {"D", "LAG_RATE 3", "DROVEL_END"}, 3.0f, 0, oc, orf, 3},
        {"first line DROVEL", {"DROVEL", "LAG_RATE 3", "DROVEL_END"}, 3.0f, 0, oc, orf, 3},
        {"first line DROVEL_", {"DROVEL_", "LAG_RATE 3", "DROVEL_END"}, 3.0f, 0, oc, orf, 3},
        {"first line DROVEL_S", {"DROVEL_S", "LAG_RATE 3", "DROVEL_END"}, 3.0f, 0, oc, orf, 3},
        {"first line empty", {"", "LAG_RATE 3", "DROVEL_END"}, 3.0f, 0, oc, orf, 3},
        {"first line with a leading blank", {" 1", "LAG_RATE 3", "DROVEL_END"}, 3.0f, 0, oc,
         orf, 3},
        {"the first line's number carries",
         {"DROVEL_START 6", "LAG_RATE", "DROVEL_END"}, 6.0f, 0, oc, orf, 3},
    };
    for (const BlockCase& c : cases) {
        // A new instance for each case, so a field that its lines do not touch holds the default:
        // lag 0.25, mask 0.
        void* instance = create();
        LagInstance& s = fields(instance);
        std::strcpy(s.ctrlName, kOldCtrl);
        std::strcpy(s.referenceName, kOldReference);
        s.ctrlId = 5;
        s.referenceId = 6;
        s.namesResolved = 1;
        // The load is an argument, so it has finished before expectBlock looks at the instance.
        expectBlock(c, instance, load(instance, c.lines));
    }
}

TEST_F(SettingsBlock, AFirstLineThatDoesNotStartTheBlockIsConsumedAndChangesNothing) {
    // Each of these keys fails to be a leading part of DROVEL_START: wrong case, too long, a tab
    // taken into the key, or another keyword. Had one been a shorter beginning such as "DROVEL",
    // the block would have started.
    const char* firstLines[] = {"drovel_start", "DROVEL_STARTED",   "LAG_RATE 1.000000",
                                "DROVEL_END",   "DROVEL_START\t",   "X",
                                "REFERENCE",    "DROVEL_STARTX 1"};
    for (const char* first : firstLines) {
        void* instance = create();
        LagInstance& s = fields(instance);
        s.lagRate = 1.25f;
        s.ctrlId = 5;
        s.namesResolved = 1;
        std::strcpy(s.referenceName, "Leader");
        const LagInstance before = s;
        // One read, then the load stops. The lines after it stay in the stream, although they
        // would be valid settings inside a block.
        EXPECT_EQ(load(instance, {first, "LAG_RATE 9", "REFERENCE", "Other", "DROVEL_END"}), 1u)
            << first;
        // Comparing all bytes includes the resolved flag, which stays 1. It is cleared only when a
        // block does start.
        EXPECT_EQ(std::memcmp(&before, instance, sizeof(LagInstance)), 0) << first;
    }
}

TEST_F(SettingsBlock, AnExhaustedStreamEndsTheBlockAndKeepsWhatWasRead) {
    for (const LoadingHost& how : kLoadingHosts) {
        const std::string hostKind = describe(how);
        void* instance = create();
        fields(instance).namesResolved = 1;
        // Three lines take four reads: the fourth brings no text, which counts as an empty key and
        // ends the block just as an end line would.
        EXPECT_EQ(load(instance, {"DROVEL_START", "LAG_RATE 2", "ELEMENT 3"}, how), 4u)
            << hostKind;
        EXPECT_EQ(fields(instance).lagRate, 2.0f) << hostKind;
        EXPECT_EQ(fields(instance).elementMask, 3) << hostKind;
        EXPECT_EQ(fields(instance).namesResolved, 0) << hostKind;

        // A keyword as the last line: its name is empty and its id 0.
        for (const char* keyword : {"CTRL", "REFERENCE"}) {
            void* named = create();
            LagInstance& s = fields(named);
            std::strcpy(s.ctrlName, "LagCtl");
            std::strcpy(s.referenceName, "Leader");
            s.ctrlId = 5;
            s.referenceId = 6;
            // The third read is the name and comes back empty, the fourth ends the block. The old
            // name must not survive a read that delivered nothing, or the cleared id would later
            // be looked up again from it.
            EXPECT_EQ(load(named, {"DROVEL_START", keyword}, how), 4u) << hostKind;
            const bool ctrl = std::strcmp(keyword, "CTRL") == 0;
            EXPECT_STREQ(s.ctrlName, ctrl ? "" : "LagCtl") << hostKind << ' ' << keyword;
            EXPECT_STREQ(s.referenceName, ctrl ? "Leader" : "") << hostKind << ' ' << keyword;
            EXPECT_EQ(s.ctrlId, ctrl ? 0u : 5u) << hostKind << ' ' << keyword;
            EXPECT_EQ(s.referenceId, ctrl ? 6u : 0u) << hostKind << ' ' << keyword;
        }

        // A stream with no lines at all reads as an empty first line, which
        // starts a block, and an empty second one, which ends it.
        void* untouched = create();
        fields(untouched).namesResolved = 1;
        // The flag is cleared although no line arrived, because the empty first line counts as the
        // start of a block.
        EXPECT_EQ(load(untouched, {}, how), 2u) << hostKind;
        EXPECT_EQ(fields(untouched).lagRate, 0.25f) << hostKind;
        EXPECT_EQ(fields(untouched).namesResolved, 0) << hostKind;
    }
}

TEST_F(SettingsBlock, ElementIsTheNumberTruncatedTowardZeroModulo65536) {
    struct Case {
        const char* line;
        std::uint16_t mask;
    };
    // The number is cut to a signed 64-bit integer, and its low 16 bits are the mask. 70000 -
    // 65536 gives 4464, and -1 wraps to 65535. 9223372036854774784 is 2^63 - 1024, so it leaves
    // 65536 - 1024 = 64512, and its negative leaves 1024. Numbers outside the 64-bit range give 0.
    // In "1,5" the comma ends the number, whatever the locale.
    const Case cases[] = {
        {"ELEMENT 5.9", 5},
        {"ELEMENT -1", 65535},
        {"ELEMENT 65536", 0},
        {"ELEMENT 70000", 4464},
        {"ELEMENT 1e30", 0},
        {"ELEMENT -0.9", 0},
        {"ELEMENT 65535.99", 65535},
        {"ELEMENT -65537", 65535},
        {"ELEMENT 511.000000", 511},
        // The largest doubles inside the 64-bit signed range, and the first
        // outside it; 2^63 - 1 reads as 2^63.
        {"ELEMENT 9223372036854774784", 64512},
        {"ELEMENT -9223372036854774784", 1024},
        {"ELEMENT 9223372036854775808", 0},
        {"ELEMENT 9223372036854775807", 0},
        {"ELEMENT -9223372036854777856", 0},
        {"ELEMENT 1e999", 0},
        {"ELEMENT -1e999", 0},
        {"ELEMENT abc", 0},
        {"ELEMENT 1,5", 1},
    };
    for (const Case& c : cases) {
        void* instance = create();
        // Differs from every expected mask, so a case that expects 0 passes only if the load
        // really wrote it.
        fields(instance).elementMask = 0x1234;
        load(instance, {"DROVEL_START", c.line, "DROVEL_END"});
        EXPECT_EQ(fields(instance).elementMask, c.mask) << c.line;
    }
}

TEST_F(SettingsBlock, LagRateIsTheNumberNarrowedToTheNearestFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* line;
        float lagRate;
    };
    // The number is read as a double and then rounded to float. The halfway point above FLT_MAX
    // lies near 3.402823568e38: 3.4028235e38 is below it and falls back to FLT_MAX, 3.40282357e38
    // is above it and becomes infinite. 1e-50 is too small for a float and gives 0. No case
    // expects the default 0.25, so a line that was not taken would show.
    const Case cases[] = {
        {"LAG_RATE -0.5", -0.5f},
        {"LAG_RATE 0.1", 0.1f},
        {"LAG_RATE 0.123457", 0.123457f},
        {"LAG_RATE 1e-1", 0.1f},
        {"LAG_RATE 0,5", 0.0f},
        {"LAG_RATE  1.5", 1.5f},
        {"LAG_RATE 1e-50", 0.0f},
        // Just below half a step above the largest float, and just above it.
        {"LAG_RATE 3.4028235e38", FLT_MAX},
        {"LAG_RATE 3.40282357e38", inf},
        {"LAG_RATE 1e39", inf},
        {"LAG_RATE -1e39", -inf},
        {"LAG_RATE 1e999", inf},
    };
    for (const Case& c : cases) {
        void* instance = create();
        load(instance, {"DROVEL_START", c.line, "DROVEL_END"});
        EXPECT_EQ(fields(instance).lagRate, c.lagRate) << c.line;
    }
}

TEST_F(SettingsBlock, NameLinesAreKeptWholeUpTo255Bytes) {
    // However the host cuts a line that does not fit, a name line is one
    // read of 256 bytes and keeps at most 255 of them.
    for (const LoadingHost& how : kLoadingHosts) {
        for (std::size_t length : {40u, 254u, 255u, 256u, 300u}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, " + describe(how));
            const std::string line = nameOfLength(length);
            void* instance = create();
            host.trace.clear();
            // The long line comes twice with a keyword between. If the rest of a line of 300 bytes
            // came back as a line of its own, REFERENCE would be missed or take the wrong text.
            load(instance, {"DROVEL_START", "CTRL", line, "REFERENCE", line, "DROVEL_END"}, how);
            // Comparing the array with a string reads up to its NUL, so this also shows that the
            // module terminates a name which the host delivered without one.
            EXPECT_EQ(fields(instance).ctrlName, line.substr(0, 255));
            EXPECT_EQ(fields(instance).referenceName, line.substr(0, 255));
            EXPECT_EQ(host.trace.count("read(256)"), 6u) << "every line is one read of 256";
        }
    }
}

TEST_F(SettingsBlock, AKeyValueLineEndsBeforeItsBuffersLastByte) {
    // "ELEMENT ", zeros, then "12345" in bytes 250 to 254 and more digits
    // from byte 255 on: only 12345 is read, however the host cuts.
    const std::string line = "ELEMENT " + std::string(242, '0') + "123456789";
    // Guards the byte count above: with the digits elsewhere, the test would no longer touch the
    // end of the buffer.
    ASSERT_EQ(line.find("12345"), 250u);
    for (const LoadingHost& how : kLoadingHosts) {
        void* instance = create();
        load(instance, {"DROVEL_START", line, "DROVEL_END"}, how);
        EXPECT_EQ(fields(instance).elementMask, 12345) << describe(how);
    }
    // A key of 255 bytes or more fills the line: no blank, no number.
    host::LineSource source(host.trace, {"DROVEL_START", std::string(300, 'L'), "LAG_RATE 2"});
    source.fillBufferWithoutNul = true;
    void* instance = create();
    handler.load(instance, source.stream());
    EXPECT_EQ(fields(instance).lagRate, 2.0f) << "the long line is an unknown key";
}

// ---- Save and load together ---------------------------------------------

TEST_F(SettingsBlock, EveryMaskComesBackExactly) {
    // Eight writes and eight reads for each of 65536 masks would otherwise add about a million
    // entries to the trace.
    host.trace.enabled = false;
    void* saved = create();
    void* loaded = create();
    // The counter is wider than the mask: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (std::uint32_t mask = 0; mask <= 0xFFFF; ++mask) {
        fields(saved).elementMask = static_cast<std::uint16_t>(mask);
        load(loaded, save(saved));
        // Stops at the first mask that differs instead of reporting up to 65536 failures.
        ASSERT_EQ(fields(loaded).elementMask, mask);
    }
}

TEST_F(SettingsBlock, ALagComesBackToSixDecimals) {
    struct Case {
        float lagRate;
        const char* line;
        float loaded;
    };
    // Digits beyond the sixth decimal are lost, so 0.0000004 comes back as 0. Larger values lose
    // nothing: 123456.789f is stored as 123456.7890625, and floats there lie 0.0078125 apart, so
    // the written 123456.789062 still rounds to the same one. 2^128 lies past the halfway point
    // above FLT_MAX, so narrowing makes it infinite again.
    const Case cases[] = {
        {0.25f, "LAG_RATE 0.250000", 0.25f},
        {0.1234567f, "LAG_RATE 0.123457", 0.123457f},
        {0.0000004f, "LAG_RATE 0.000000", 0.0f},
        {-0.5f, "LAG_RATE -0.500000", -0.5f},
        {123456.789f, "LAG_RATE 123456.789062", 123456.789f},
        {-FLT_MAX, "LAG_RATE -340282346638528859811704183484516925440.000000", -FLT_MAX},
        // An infinite lag (from a number too large for a float) has no fixed
        // text of its own: it is written as 2^128, which reads back infinite.
        {std::numeric_limits<float>::infinity(),
         "LAG_RATE 340282366920938463463374607431768211456.000000",
         std::numeric_limits<float>::infinity()},
        {-std::numeric_limits<float>::infinity(),
         "LAG_RATE -340282366920938463463374607431768211456.000000",
         -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        void* saved = create();
        void* loaded = create();
        fields(saved).lagRate = c.lagRate;
        const Lines lines = save(saved);
        EXPECT_EQ(lines[1], c.line);
        load(loaded, lines);
        EXPECT_EQ(fields(loaded).lagRate, c.loaded) << c.line;
    }
}

TEST_F(SettingsBlock, SavingRightAfterALoadWritesTheLoadedNamesBack) {
    // A scene converted in batch: loaded and saved with no evaluation between.
    void* instance = create();
    load(instance, kLeaderBlock);
    host.trace.clear();
    EXPECT_EQ(save(instance), kLeaderBlock);
    // The load left both ids at 0, so the stored names are the only record of the links. Writing
    // "none" for every id of 0 would drop them from the converted scene.
    EXPECT_EQ(host.trace.count("itemName("), 0u) << "ids of 0 are not asked for";
    EXPECT_STREQ(fields(instance).ctrlName, "LagCtl");
    EXPECT_STREQ(fields(instance).referenceName, "Leader 2");
    // The save does not resolve names on its own; that is still left to the next evaluation.
    EXPECT_EQ(fields(instance).namesResolved, 0);

    // A block with one name: the other, empty, is "none".
    void* one = create();
    load(one, {"DROVEL_START", "REFERENCE", "Leader 2", "DROVEL_END"});
    const Lines lines = save(one);
    EXPECT_EQ(lines[4], "none");
    EXPECT_EQ(lines[6], "Leader 2");
}

TEST_F(SettingsBlock, AMissingObjectsNameSurvivesEvaluationAndSave) {
    void* instance = create();
    load(instance, kLeaderBlock);
    evaluate(instance); // neither object is in the scene
    // The lookup counts as done even though it found nothing, so a set flag does not mean that the
    // ids are valid. The save must therefore choose by the id and the name, not by this flag.
    ASSERT_EQ(fields(instance).namesResolved, 1);
    ASSERT_EQ(fields(instance).referenceId, 0u);
    host.trace.clear();
    EXPECT_EQ(save(instance), kLeaderBlock) << "the links stay in the scene file";
    EXPECT_EQ(host.trace.count("itemName("), 0u) << "ids of 0 are not asked for";
    EXPECT_STREQ(fields(instance).ctrlName, "LagCtl");
    EXPECT_STREQ(fields(instance).referenceName, "Leader 2");

    // Loaded into a scene that has both objects, the links work again.
    const ItemId lagCtl = host.scene.addObject("LagCtl");
    const ItemId leader = host.scene.addObject("Leader 2");
    void* later = create();
    load(later, save(instance));
    evaluate(later);
    EXPECT_EQ(fields(later).ctrlId, lagCtl);
    EXPECT_EQ(fields(later).referenceId, leader);
    // The same text by another route: the ids are set now, so the names come from the host and not
    // from the instance.
    EXPECT_EQ(save(later), kLeaderBlock);

    // Only an empty name is "none".
    void* empty = create();
    // Both name lines are present but empty. The evaluation finds nothing for them, and the save
    // replaces each with "none", so the result equals the block of a new instance.
    load(empty, {"DROVEL_START", "CTRL", "", "REFERENCE", "", "DROVEL_END"});
    evaluate(empty);
    EXPECT_EQ(save(empty), kDefaultBlock);
}

// ---- A host without the services the save would use ---------------------

TEST_F(SettingsBlock, WithoutItemInformationTheStoredNamesAreSaved) {
    void* instance = create();
    LagInstance& s = fields(instance);
    s.ctrlId = 5;
    std::strcpy(s.ctrlName, "LagCtl");
    s.referenceId = 6;
    std::strcpy(s.referenceName, "Leader 2");
    s.namesResolved = 1;
    s.lagRate = 1.5f;
    s.elementMask = 5;

    // Must come before the second handler is built, which then activates against a host that lacks
    // the service. The fixture's own handler was activated earlier and only supplies the instance.
    host.missingServices.insert("LW Item Info");
    host::MotionHandler withoutInfo(module(), host, 2);
    ASSERT_EQ(withoutInfo.activationResult(), 2);
    host.trace.clear();
    // The ids 5 and 6 are set, but nobody can be asked for their names. The save falls back to the
    // stored text and writes neither "none" nor an empty line.
    EXPECT_EQ(host::LineSink::texts(withoutInfo.saveLines(instance)), kLeaderBlock);
    EXPECT_EQ(host.trace.count("itemName("), 0u);

    // With no ids the stored names stand; with no names, "none".
    s.ctrlId = 0;
    s.referenceId = 0;
    EXPECT_EQ(host::LineSink::texts(withoutInfo.saveLines(instance)), kLeaderBlock);
    s.ctrlName[0] = '\0';
    s.referenceName[0] = '\0';
    const Lines lines = host::LineSink::texts(withoutInfo.saveLines(instance));
    EXPECT_EQ(lines[4], "none");
    EXPECT_EQ(lines[6], "none");
}

TEST_F(SettingsBlock, AStreamWithoutItsFunctionOrNoInstanceIsLeftAlone) {
    void* instance = create();
    const LagInstance before = fields(instance);
    // A stream whose function pointer is null. The call must return null without calling through
    // it and without touching the instance.
    const LoadStream noRead{0, nullptr, nullptr};
    const SaveStream noWrite{0, nullptr, nullptr};
    EXPECT_EQ(handler.load(instance, noRead), nullptr);
    EXPECT_EQ(handler.save(instance, noWrite), nullptr);
    EXPECT_EQ(std::memcmp(&before, instance, sizeof(LagInstance)), 0);

    host::LineSource source(host.trace, kLeaderBlock);
    host::LineSink sink(host.trace);
    EXPECT_EQ(handler.load(nullptr, source.stream()), nullptr);
    EXPECT_EQ(handler.save(nullptr, sink.stream()), nullptr);
    // Neither stream was used: with no instance, the load does not even consume the start line.
    EXPECT_TRUE(host.trace.lines().empty());
}

} // namespace
} // namespace drovel::test
