// A host that misbehaves: item names that are null or 10 kB long, reads
// that fill the whole buffer without a NUL, leave junk behind it or return
// absurd counts, item and follower values that are never written, a host
// with no services at all, and null pointers where the module expects
// records. One row per misbehaviour, each with the safe outcome that
// docs/robustness.md documents; the rows run on every build, and under the
// asan preset they also show that nothing is read or written out of bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/testhost/entry_call.h"
#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"
#include "host/testhost/streams.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// Copies the record as raw bytes. A comparison then covers the bytes behind each name's NUL too,
// and the snapshot stays as it was when the instance changes later.
Bytes bytesOf(const void* instance) {
    const auto* first = static_cast<const unsigned char*>(instance);
    return Bytes(first, first + sizeof(LagInstance));
}

// The line order is the one a save writes as well: in the saves below, index 4 is the lag-control
// name and index 6 the reference name.
const Lines kLeaderBlock = {"DROVEL_START", "LAG_RATE 1.500000", "ELEMENT 5.000000", "CTRL",
                            "LagCtl",       "REFERENCE",         "Leader",           "DROVEL_END"};

// Each piece carries the length reached so far: the first is "A very long name 0. ", 20
// characters, and the next "A very long name 20. ". The text therefore never repeats piece for
// piece, and a name cut or copied from the wrong place does not compare equal.
const std::string kTenKilobytes = [] {
    std::string name;
    while (name.size() < 10240) {
        name += "A very long name " + std::to_string(name.size()) + ". ";
    }
    return name.substr(0, 10240);
}();

// Fills a stretch of the stack with a pattern, so that an evaluation whose
// locals were not initialised would pass the pattern on: a double whose
// bytes are all 0x7F is about 3.4e304.
[[gnu::noinline]] void dirtyTheStack() {
    volatile unsigned char area[16384];
    for (unsigned char& byte : const_cast<unsigned char(&)[16384]>(area)) {
        byte = 0x7F;
    }
}

// Declared ahead because the two types need each other: Misuse holds a pointer to a function that
// takes the fixture, and the fixture takes Misuse as its test parameter.
class Hostile;

// One row of the table at the end. The name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores; the outcome is text for failure messages only, and
// all checking is done by run.
struct Misuse {
    const char* name;
    const char* outcome;
    void (*run)(Hostile&);
};

// GoogleTest finds this by argument-dependent lookup and prints a row by its name; without it a
// row would be printed as raw bytes, pointers included.
void PrintTo(const Misuse& misuse, std::ostream* out) {
    *out << misuse.name;
}

// A scene of a follower, a leader and a lag-control object, and an instance
// that follows the leader; the trace starts empty.
class Hostile : public HandlerTest, public ::testing::WithParamInterface<Misuse> {
public:
    // The reference name is written straight into the record while its id stays 0 and the names
    // stay unresolved, so the first evaluation has to search the scene. The trace is cleared last,
    // so rows that expect no host call start from an empty one.
    Hostile() {
        follower = host.scene.addObject("Follower");
        leader = host.scene.addObject("Leader");
        lagCtl = host.scene.addObject("LagCtl");
        host.scene.setKey(leader, host::X, 0.0, 1.0);
        host.scene.setKey(leader, host::X, 2.0, 3.0);
        host.scene.setStill(lagCtl, DROVEL_PARAM_POSITION, {0.0, 0.0, 0.5});
        instance = create();
        std::strcpy(settings().referenceName, "Leader");
        host.trace.clear();
    }

    LagInstance& settings() { return fields(instance); }

    // Gives the text alone; saveWritten also keeps the length the module reported for each line,
    // which the null-name row checks.
    Lines save(void* which) { return host::LineSink::texts(handler.saveLines(which)); }
    std::vector<host::WrittenLine> saveWritten(void* which) { return handler.saveLines(which); }

    // What a new instance holds after an honest host has loaded these lines.
    Bytes honestLoad(const Lines& lines) {
        // Always a new instance, so the expected bytes are the defaults plus what the lines set,
        // with nothing left from the row's own instance.
        void* honest = create();
        handler.loadLines(honest, lines);
        return bytesOf(honest);
    }

    int openPanel(void* which) { return host::openOptionsPanel(module(), host, which); }

    using HandlerTest::create;
    using HandlerTest::handler;
    using HandlerTest::host;
    using HandlerTest::takeTrace;

    ItemId follower = 0, leader = 0, lagCtl = 0;
    void* instance = nullptr;
};

// ---- Item names

void nullNamesWhenResolving(Hostile& t) {
    // The list is only read here; the object that is changed is looked up again by its id. The
    // follower and the lag control lose their names too, so no object is left that could match.
    for (const host::Item& item : t.host.scene.items()) {
        t.host.scene.find(item.id)->nameIsNull = true;
    }
    const host::Motion motion = t.handler.evaluate(t.instance, t.follower, 1.0);
    EXPECT_EQ(t.settings().referenceId, 0u);
    // The flag says that the search was carried out, not that it found something: it is 1 while
    // the id is still 0.
    EXPECT_EQ(t.settings().namesResolved, 1);
    EXPECT_TRUE(motion.wroteNothing());
}

void nullNamesWhenSaving(Hostile& t) {
    t.host.scene.find(t.leader)->nameIsNull = true;
    t.host.scene.find(t.lagCtl)->nameIsNull = true;
    // With ids set, the save asks the host for the objects' current names, and that is where the
    // null comes back. The stored names are not empty beforehand, so it shows when they are
    // emptied.
    t.settings().referenceId = t.leader;
    t.settings().ctrlId = t.lagCtl;
    std::strcpy(t.settings().ctrlName, "LagCtl");
    const std::vector<host::WrittenLine> written = t.saveWritten(t.instance);
    // Fatal on a wrong count, because the lines below are reached by index.
    ASSERT_EQ(written.size(), 8u);
    // The length includes the NUL, so an empty line has length 1 and not 0.
    EXPECT_EQ(written[4], (host::WrittenLine{"", 1}));
    EXPECT_EQ(written[6], (host::WrittenLine{"", 1}));
    const LagInstance& s = t.settings();
    // The whole array is compared, not just the string: a lone NUL at the front would leave
    // "eader" behind it and fail here.
    EXPECT_EQ(Bytes(s.referenceName, s.referenceName + kReferenceNameSize),
              Bytes(kReferenceNameSize, 0))
        << "the stored names are emptied, zero-filled";
    EXPECT_EQ(Bytes(s.ctrlName, s.ctrlName + kCtrlNameSize), Bytes(kCtrlNameSize, 0));
}

// The fixture stored "Leader" before, so an empty name afterwards shows that the pick replaced it
// and did not merely leave it alone.
void nullNameInThePanel(Hostile& t) {
    host::HeadlessPanelService panels(t.host);
    t.host.scene.find(t.leader)->nameIsNull = true;
    panels.script = host::AnimatorScript().pick(" MOTION  Reference Object ", t.leader);
    ASSERT_EQ(t.openPanel(t.instance), 0);
    EXPECT_EQ(t.settings().referenceId, t.leader);
    EXPECT_STREQ(t.settings().referenceName, "");
}

void longNamesWhenResolving(Hostile& t) {
    // A 10 kB name before the leader in the host's list, and one that the
    // stored name is the cut of.
    t.host.scene.rename(t.follower, kTenKilobytes);
    const ItemId huge = t.host.scene.addObject(kTenKilobytes);
    // Copies 255 bytes and no NUL; the end of the string is the zero that create left in the
    // array's last byte.
    std::memcpy(t.settings().ctrlName, kTenKilobytes.data(), kCtrlNameSize - 1);
    t.handler.evaluate(t.instance, t.follower, 1.0);
    EXPECT_EQ(t.settings().referenceId, t.leader) << "passed over, compared to its end";
    // Two objects bear the full 10 kB name, the follower and the new one. A comparison that
    // stopped after 255 bytes would take one of them for the stored name.
    EXPECT_EQ(t.settings().ctrlId, 0u) << "a cut name is not the whole name";
    EXPECT_NE(t.settings().ctrlId, huge);
}

// Both ids point at the object with the long name, so both name fields are filled to their limit
// in a single save.
void longNamesWhenSaving(Hostile& t) {
    const ItemId huge = t.host.scene.addObject(kTenKilobytes);
    t.settings().referenceId = huge;
    t.settings().ctrlId = huge;
    const Lines lines = t.save(t.instance);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], kTenKilobytes.substr(0, 255));
    EXPECT_EQ(lines[6], kTenKilobytes.substr(0, 255));
    // These two fields are 0 in a new instance and a save has no reason to set them, so any other
    // value would come from a name copied past the end of its array.
    EXPECT_EQ(t.settings().namesResolved, 0);
    EXPECT_EQ(t.settings().elementMask, 0) << "nothing behind the names was written";
}

// The same cut as in a save, but reached through the panel's pick, for both objects in one
// opening.
void longNameInThePanel(Hostile& t) {
    host::HeadlessPanelService panels(t.host);
    const ItemId huge = t.host.scene.addObject(kTenKilobytes);
    panels.script = host::AnimatorScript()
                        .pick(" MOTION  Reference Object ", huge)
                        .pick(" LAG ctrl", huge);
    ASSERT_EQ(t.openPanel(t.instance), 0);
    EXPECT_EQ(t.settings().referenceName, kTenKilobytes.substr(0, 255));
    EXPECT_EQ(t.settings().ctrlName, kTenKilobytes.substr(0, 255));
    EXPECT_EQ(t.settings().ctrlId, huge) << "nothing behind the names was written";
}

// ---- Reads

void readsFillTheBufferWithoutNul(Hostile& t) {
    const std::string name300(300, 'N');
    // The padding makes the key lines longer than the module's buffer without changing their
    // meaning: spaces after a keyword and zeros after 2.5. "LAG_RATE 2.5" with 300 zeros is 312
    // characters, and still reads as 2.5 wherever it is cut.
    const Lines lines = {"DROVEL_START" + std::string(300, ' '),
                         "LAG_RATE 2.5" + std::string(300, '0'),
                         "CTRL",
                         name300,
                         "REFERENCE" + std::string(300, ' '),
                         name300,
                         std::string(300, 'D')};
    // The source is built by hand and passed to load, not to loadLines, because its misbehaviour
    // has to be switched on before the first read.
    host::LineSource source(t.host.trace, lines);
    source.fillBufferWithoutNul = true;
    t.handler.load(t.instance, source.stream());
    EXPECT_EQ(t.settings().lagRate, 2.5f) << "the number ends at the buffer's last byte";
    EXPECT_EQ(t.settings().ctrlName, name300.substr(0, 255));
    EXPECT_EQ(t.settings().referenceName, name300.substr(0, 255));
    // There is no DROVEL_END in the block. The seven lines are all read, and the eighth read finds
    // the source exhausted, which ends the load.
    EXPECT_EQ(source.reads(), lines.size() + 1) << "the 300 Ds are no end line";
}

// Compares whole records, so junk that slipped in behind a stored name's NUL would show even
// though the name still reads correctly.
void readsLeaveJunkBehindTheNul(Hostile& t) {
    host::LineSource source(t.host.trace, kLeaderBlock);
    source.junkBehindNul = '#';
    t.handler.load(t.instance, source.stream());
    EXPECT_EQ(bytesOf(t.instance), t.honestLoad(kLeaderBlock));
}

void readsReturnAbsurdCounts(Hostile& t) {
    const Bytes honest = t.honestLoad(kLeaderBlock);
    // Negative and huge counts would lead out of the buffer if they were used as a length or an
    // index, 0 would look like the end of the stream, and 256 is one more than the longest line.
    for (std::int32_t count : {-1, INT32_MIN, INT32_MAX, 0, 256}) {
        // A new instance for each count: in a reused one, the values from the round before would
        // hide a load that did nothing.
        void* loaded = t.create();
        host::LineSource source(t.host.trace, kLeaderBlock);
        source.reportedCount = count;
        t.handler.load(loaded, source.stream());
        EXPECT_EQ(bytesOf(loaded), honest) << "count " << count;
    }
}

void readsDeliverNothing(Hostile& t) {
    // Set to 1 so that the clearing can be seen; in a new instance the flag is 0 already.
    t.settings().namesResolved = 1;
    Bytes expected = bytesOf(t.instance);
    // The expected record differs from the current one in this one place; every other byte, the
    // reference name included, has to survive an empty block.
    expected[offsetof(LagInstance, namesResolved)] = 0;
    host::LineSource source(t.host.trace, {});
    source.deliverNothingWhenExhausted = true;
    t.handler.load(t.instance, source.stream());
    EXPECT_EQ(bytesOf(t.instance), expected);
    EXPECT_EQ(source.reads(), 2u) << "an empty start line, then an empty end line";
}

// ---- Values that are never written

void vectorsLeftUntouched(Hostile& t) {
    t.host.vectorsLeftUntouched = true;
    // Runs right before the evaluation, so that the stack area the evaluation is about to use
    // still holds the pattern.
    dirtyTheStack();
    const host::Motion motion = t.handler.evaluate(t.instance, t.follower, 1.0);
    const host::Vec3 zero{0.0, 0.0, 0.0};
    // Zeros have to arrive even though the host filled in nothing. Any other value here would be
    // something the module never set.
    EXPECT_EQ(motion.position, zero);
    EXPECT_EQ(motion.rotation, zero);
    EXPECT_EQ(motion.scaling, zero);
}

void controlPositionLeftUntouched(Hostile& t) {
    // Naming the control makes the evaluation read its position. The scene holds a Z of 0.5 for
    // it, which the host does not deliver in this row.
    std::strcpy(t.settings().ctrlName, "LagCtl");
    t.host.vectorsLeftUntouched = true;
    dirtyTheStack();
    t.handler.evaluate(t.instance, t.follower, 1.0);
    EXPECT_EQ(t.settings().ctrlId, t.lagCtl);
    // The traced text contains an item id, so it depends on the order in which the fixture adds
    // its objects. The last argument is the time: 1, the same as the evaluation's.
    EXPECT_EQ(t.host.trace.count("itemParam(2, 5, 1)"), 1u) << "a Z of 0: the lag time is t";
}

// ---- No services

void noServicesForTheHandler(Hostile& t) {
    // Must come before the handler is built, since activation is when the module looks its
    // services up.
    t.host.everyLookupFails = true;
    host::MotionHandler bare(module(), t.host, 2);
    EXPECT_EQ(bare.activationResult(), 2);
    // One letter for each of the seven entries: the table is filled completely although activation
    // reports 2, so the host may still call any of them.
    EXPECT_EQ(bare.writtenEntries(), "wwwwwww");
    void* instance = bare.create();
    ASSERT_NE(instance, nullptr);
    std::strcpy(fields(instance).referenceName, "Leader");
    // The id belongs to an object named "LagCtl" while the stored name is "Stored". If the save
    // had refreshed the name, "LagCtl" would be written, so the two cases can be told apart.
    fields(instance).ctrlId = t.lagCtl;
    std::strcpy(fields(instance).ctrlName, "Stored");
    t.host.trace.clear();

    EXPECT_TRUE(bare.evaluate(instance, t.follower, 1.0).wroteNothing());
    // Not marked as resolved, unlike a search that ran and found nothing; the names are still open
    // for a later evaluation.
    EXPECT_EQ(fields(instance).namesResolved, 0) << "resolved once a service is there";
    const Lines lines = host::LineSink::texts(bare.saveLines(instance));
    EXPECT_EQ(lines[4], "Stored") << "the stored name, not refreshed";
    EXPECT_STREQ(bare.describe(instance), "Drovel Points - Lag Rate: 0.250000 sec/m");
    EXPECT_EQ(t.host.trace.count("itemName("), 0u);
    EXPECT_EQ(t.host.trace.count("firstItem("), 0u);
    bare.destroy(instance);
}

// The instance was made while the lookups still worked, so the 2 comes from the missing services
// and not from a bad instance.
void noServicesForThePanel(Hostile& t) {
    host::HeadlessPanelService panels(t.host);
    t.host.everyLookupFails = true;
    const Bytes before = bytesOf(t.instance);
    EXPECT_EQ(t.openPanel(t.instance), 2);
    EXPECT_TRUE(t.host.errors.empty()) << "no message service to show a box with";
    EXPECT_TRUE(panels.panels().empty());
    EXPECT_EQ(bytesOf(t.instance), before);
}

// ---- Null pointers

void nullInstance(Hostile& t) {
    host::HeadlessPanelService panels(t.host);
    // A second, valid instance serves as the other side of both copy calls; its bytes show that a
    // null partner leaves it alone. Creating it calls nothing in the host, so the trace is still
    // empty when it is checked at the end.
    void* other = t.create();
    const Bytes before = bytesOf(other);
    EXPECT_EQ(t.handler.copy(nullptr, other), nullptr);
    EXPECT_EQ(t.handler.copy(other, nullptr), nullptr);
    EXPECT_EQ(t.handler.loadLines(nullptr, kLeaderBlock), nullptr);
    EXPECT_TRUE(t.handler.saveLines(nullptr).empty());
    EXPECT_TRUE(t.handler.evaluate(nullptr, t.follower, 1.0).wroteNothing());
    EXPECT_STREQ(t.handler.describe(nullptr), "");
    t.handler.destroy(nullptr);
    EXPECT_EQ(t.openPanel(nullptr), 2);
    EXPECT_TRUE(panels.panels().empty());
    EXPECT_EQ(bytesOf(other), before);
    EXPECT_TRUE(t.host.trace.lines().empty()) << "no host call for no instance";
}

void nullStreamsAndAccess(Hostile& t) {
    const Bytes before = bytesOf(t.instance);
    // The entries are taken from the table and called directly, because the handler's own methods
    // pass the module a proper stream or access record.
    const LoadEntry load = t.handler.table().load;
    const SaveEntry save = t.handler.table().save;
    const EvaluateEntry evaluate = t.handler.table().evaluate;
    // Two cases are told apart: no stream at all, and a stream that exists but has no function to
    // read or write with.
    const LoadStream noRead{0, nullptr, nullptr};
    const SaveStream noWrite{0, nullptr, nullptr};
    EXPECT_EQ(host::callEntry(load, t.instance, static_cast<const LoadStream*>(nullptr)), nullptr);
    EXPECT_EQ(host::callEntry(load, t.instance, &noRead), nullptr);
    EXPECT_EQ(host::callEntry(save, t.instance, static_cast<const SaveStream*>(nullptr)), nullptr);
    EXPECT_EQ(host::callEntry(save, t.instance, &noWrite), nullptr);
    host::callEntry(evaluate, t.instance, static_cast<const MotionAccess*>(nullptr));
    EXPECT_EQ(bytesOf(t.instance), before);
    EXPECT_TRUE(t.host.trace.lines().empty());
}

void nullTableOrLookup(Hostile& t) {
    const ServerActivation activate = module().findServer("ItemMotionHandler", "Drovel");
    ASSERT_NE(activate, nullptr);
    // The null result table is only left unwritten; activation still looks its service up and
    // reports success with 0.
    EXPECT_EQ(host::callEntry(activate, 2, t.host.lookup(), nullptr, nullptr), 0)
        << "nothing to fill; the service is kept";
    // This replaces the service that the call above kept. The fixture's handler, activated earlier
    // with a working lookup, stops evaluating as well: the item information belongs to the module
    // as a whole, not to each handler. The order of the two activations therefore matters.
    EXPECT_EQ(host::callEntry(activate, 2, GlobalLookup{nullptr}, nullptr, nullptr), 2);
    // With no lookup there is no item information: evaluation does nothing.
    EXPECT_TRUE(t.handler.evaluate(t.instance, t.follower, 1.0).wroteNothing());
    EXPECT_EQ(t.settings().namesResolved, 0);
    const ServerActivation panel = module().findServer("ItemMotionInterface", "Drovel");
    EXPECT_EQ(host::callEntry(panel, 1, GlobalLookup{nullptr}, t.instance, nullptr), 2);
}

// The mask is given bits at both ends of its 16, so that the record being compared does not
// consist of defaults.
void copyOntoItself(Hostile& t) {
    t.settings().elementMask = 0x8123;
    const Bytes before = bytesOf(t.instance);
    EXPECT_EQ(t.handler.copy(t.instance, t.instance), nullptr);
    EXPECT_EQ(bytesOf(t.instance), before);
}

// A new misuse needs just a function and a row here; the parameterised test below picks it up. The
// outcome text has to be kept in step with the checks by hand, since nothing compares the two.
const Misuse kMisuses[] = {
    {"NullNamesWhenResolving",
     "an object whose name the host gives as null matches no stored name; with no other match "
     "the id is 0 and the evaluation writes nothing",
     nullNamesWhenResolving},
    {"NullNamesWhenSaving",
     "the name line is written empty (length 1) and the stored name becomes empty",
     nullNamesWhenSaving},
    {"NullNameInThePanel", "the picked id is kept with an empty name", nullNameInThePanel},
    {"LongNamesWhenResolving",
     "a 10 kB name is compared to its end and matches no stored name, which holds 255 bytes at "
     "most; the lookup goes on past it",
     longNamesWhenResolving},
    {"LongNamesWhenSaving",
     "the first 255 bytes are stored and written",
     longNamesWhenSaving},
    {"LongNameInThePanel", "the first 255 bytes are stored", longNameInThePanel},
    {"ReadsFillTheBufferWithoutNul",
     "the buffer's last byte ends the line: 255 bytes of a key/value line or a name line",
     readsFillTheBufferWithoutNul},
    {"ReadsLeaveJunkBehindTheNul", "the line ends at its NUL; the load is the same as an honest "
     "host's",
     readsLeaveJunkBehindTheNul},
    {"ReadsReturnAbsurdCounts",
     "the count is never looked at; the load is the same as an honest host's",
     readsReturnAbsurdCounts},
    {"ReadsDeliverNothing",
     "the preset empty line stands: an empty block, which only clears the resolution flag",
     readsDeliverNothing},
    {"VectorsLeftUntouched",
     "the evaluation writes its own zero-initialised vectors: zeros, never stack contents",
     vectorsLeftUntouched},
    {"ControlPositionLeftUntouched",
     "the lag-control Z reads as 0, so the lag time is the current time",
     controlPositionLeftUntouched},
    {"NoServicesForTheHandler",
     "activation gives 2 with the table filled; instances are created, copied, loaded, saved "
     "with their stored names and described; evaluation writes nothing and leaves the names "
     "unresolved",
     noServicesForTheHandler},
    {"NoServicesForThePanel", "the panel activation gives 2, shows nothing and changes nothing",
     noServicesForThePanel},
    {"NullInstance",
     "every entry returns at once with its no-error result: null, an empty description, no "
     "lines, no motion; the panel gives 2",
     nullInstance},
    {"NullStreamsAndAccess", "load, save and evaluate return at once; nothing changes",
     nullStreamsAndAccess},
    {"NullTableOrLookup",
     "a null table is not written (the result is still 0 or 2); a null lookup gives 2, with no "
     "item information kept",
     nullTableOrLookup},
    {"CopyOntoItself", "the instance stays as it was", copyOntoItself},
};

// Each row gets a fixture of its own, so the host switches that a row sets need no resetting. A
// failed ASSERT only leaves the row's function, which does no harm because nothing follows it
// here.
TEST_P(Hostile, EndsInItsSafeOutcome) {
    SCOPED_TRACE(std::string("documented outcome: ") + GetParam().outcome);
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Misuses, Hostile, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<Misuse>& row) {
                             // The suffix makes a row selectable on its own, as
                             // Misuses/Hostile.EndsInItsSafeOutcome/NullInstance.
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace drovel::test
