// Hosts that misbehave, and the safe outcome of each: item names that are
// null or 10 kB long, reads that fill the whole buffer without a NUL, leave
// junk behind it, return absurd counts or deliver nothing, item and
// follower values that are never written, a host whose every lookup fails,
// and null pointers where the module expects records. Each outcome is seen
// from outside: in what the next evaluation reads and writes, in the next
// save's lines, in the description, or against a twin instance that had
// the same history without the misuse. Under the asan preset the same
// checks show that nothing is read or written out of bounds.
#include <cstdint>

#include "host/checks/check_kit.h"
#include "host/checks/panel_roles.h"
#include "host/testhost/entry_call.h"
#include "host/testhost/panel_opening.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

const std::vector<std::string> kLeaderBlock = {
    "DROVEL_START", "LAG_RATE 1.500000", "ELEMENT 5.000000", "CTRL", kLagControl, "REFERENCE",
    kLeader,        "DROVEL_END"};
// Only clears the resolution state: the next evaluation looks the stored
// names up again, which shows what they are.
const std::vector<std::string> kEmptyBlock = {"DROVEL_START", "DROVEL_END"};

// The running size goes into the text, so that its stretches differ and a piece taken from the
// wrong place would show: "A very long name 0. " has 20 characters, the next piece is "A very long
// name 20. ". The loop overshoots, and the final cut makes it exactly 10240 bytes.
const std::string kTenKilobytes = [] {
    std::string name;
    while (name.size() < 10240) {
        name += "A very long name " + std::to_string(name.size()) + ". ";
    }
    return name.substr(0, 10240);
}();
// Must stay below kTenKilobytes: objects of one source file are initialised in the order of their
// definitions, and this one reads the other.
const std::string kTenKilobytesCut = kTenKilobytes.substr(0, kNameLimit);

// Fills a stretch of the stack with a pattern, so that an evaluation whose
// vectors were not initialised would pass the pattern on: a double whose
// bytes are all 0x7F is about 3.4e304.
[[gnu::noinline]] void dirtyTheStack() {
    // Volatile, so that the compiler keeps writes which nothing reads. As the function is not
    // inlined, its frame is given up on return and the next call runs over the same stretch of
    // stack.
    volatile unsigned char area[16384];
    for (volatile unsigned char& byte : area) {
        byte = 0x7F;
    }
}

// An instance loaded with kLeaderBlock. With `resolved` an evaluation at 1 makes the name lookups
// as well; without it they are left for the check's own first evaluation. A null from create is
// handed back untouched, for the caller's requireInstance to deal with.
void* followingLeader(Rig& rig, bool resolved) {
    void* instance = rig.create();
    if (instance != nullptr) {
        rig.load(instance, kLeaderBlock);
        if (resolved) rig.evaluate(instance, 1.0);
    }
    return instance;
}

// Everything a host sees of an instance, in an order that keeps two alike
// instances alike: its description, an evaluation with the name lookups it
// makes, and a save.
std::vector<std::string> seen(Rig& rig, void* instance) {
    // Described before the trace is switched on, so that the list starts with the text itself and
    // goes on with the calls of the evaluation and the save.
    const char* text = rig.handler.describe(instance);
    std::vector<std::string> seen = {"describe() -> " + quoted(text)};
    rig.host.trace.enabled = true;
    rig.host.trace.clear();
    // This changes the instance: names still waiting are looked up here. The lookups land in the
    // trace, which is how a twin comparison tells an instance that was looked up from one that was
    // not. The save comes afterwards, when the names have been dealt with in either case.
    rig.evaluate(instance, 2.0);
    seen.insert(seen.end(), rig.host.trace.lines().begin(), rig.host.trace.lines().end());
    rig.host.trace.clear();
    rig.save(instance);
    seen.insert(seen.end(), rig.host.trace.lines().begin(), rig.host.trace.lines().end());
    rig.host.trace.clear();
    // The trace ends empty and switched off, so a caller that wants to go on tracing has to enable
    // it again.
    rig.host.trace.enabled = false;
    return seen;
}

// Records that the host sees an instance as it sees its twin, which had
// the same history without the misuse.
void sameAsTwin(Findings& findings, const std::string& what, Rig& rig, void* instance, void* twin) {
    // Both are put through the same steps in one rig, the twin first, so the scene and the
    // services are the same for the two. Anything the misuse left behind shows as a differing
    // line. Both instances come out with their names looked up, which makes this the last step for
    // a pair.
    const std::vector<std::string> expected = seen(rig, twin);
    expectCalls(findings,
                what + ": the description, an evaluation and a save as of an instance without "
                       "the misuse",
                expected, seen(rig, instance));
}

// The reference object an evaluation read, from its trace: "object 2 at
// 0.5" (the time of its itemParam), or "no object".
std::string referenceRead(const CallTrace& trace) {
    // Takes the first itemParam whose second argument is 5. In "itemParam(2, 5, 0.5)" the object
    // begins at 10 and the comma is at 11, which gives "2"; the time begins at 11 + 5 = 16 and is
    // 20 - 11 - 6 = 3 characters long, "0.5", leaving out the closing bracket.
    for (const std::string& line : trace.startingWith("itemParam(")) {
        const std::size_t comma = line.find(", ");
        if (line.compare(comma, 5, ", 5, ") == 0) {
            return "object " + line.substr(10, comma - 10) + " at " +
                   line.substr(comma + 5, line.size() - comma - 6);
        }
    }
    return "no object";
}

// Which object an evaluation read as its lag control: "lag control 4", or
// "no lag control" (its first itemParam is then the reference's).
std::string controlRead(const CallTrace& trace) {
    const std::vector<std::string> reads = trace.startingWith("itemParam(");
    // The empty test comes first, as front() needs an element. Just the first read is looked at,
    // because a lag control has to be read before the time of the reference is known.
    // "itemParam(4, 1, 2)" gives "lag control 4".
    if (reads.empty() || reads.front().find(", 1, ") == std::string::npos) {
        return "no lag control";
    }
    return "lag control " + reads.front().substr(10, reads.front().find(',') - 10);
}

// The lag time at t of an instance whose lag is LagCtl's Z.
std::string controlledAt(const Rig& rig, double t) {
    // The lag is taken from the scene at the same time t: a Z of 0.5 at 2 would give "1.5". The
    // expected texts use this, so they follow the scene's motion and hold no fixed number.
    return formatNumber(t - rig.host.scene.param(rig.control, DROVEL_PARAM_POSITION, t)[2]);
}

std::string lookups(const CallTrace& trace) {
    // A search through the scene begins with one firstItem, so counting those calls counts the
    // names searched for: 2 when both the lag control and the reference are looked up, 0 when the
    // ids are already known.
    return std::to_string(trace.count("firstItem(")) + " lookups";
}

std::string id(ItemId item) {
    return std::to_string(item);
}

// Shows the length beside the text because it counts the terminating NUL too: an empty name is
// write("", 1). An index beyond the save gives "no write", so a save that is too short becomes a
// mismatch and not a read past the end.
std::string writes(const std::vector<WrittenLine>& lines, std::size_t first, std::size_t second) {
    auto one = [&](std::size_t i) {
        return i < lines.size()
                   ? "write(" + quoted(lines[i].text) + ", " + std::to_string(lines[i].length) + ")"
                   : std::string("no write");
    };
    return one(first) + " and " + one(second);
}

// Works on a flag beside the name, so passing false later brings the old name back. The items must
// be in the scene, as the pointer that find gives is used straight away.
void setNamesNull(Rig& rig, const std::vector<ItemId>& items, bool null) {
    for (ItemId item : items) {
        rig.host.scene.find(item)->nameIsNull = null;
    }
}

std::vector<ItemId> everyItem(const Rig& rig) {
    std::vector<ItemId> items;
    for (const Item& item : rig.host.scene.items())
        items.push_back(item.id);
    return items;
}

// The animator picks these objects in the panel's two lists and closes it
// with OK; gives the activation's result.
int pickInPanel(const ModuleLibrary& module, Rig& rig, HeadlessPanelService& panels, void* instance,
                ItemId reference, ItemId ctrl) {
    // The script is only stored here; it runs while openOptionsPanel has the panel open. It
    // therefore captures the two ids by value and looks the controls up at that moment, when they
    // exist.
    panels.script = AnimatorScript()
                        .then([&panels, reference, ctrl] {
                            HostControl* referenceList = controlOf(panels, Role::ReferenceList);
                            HostControl* ctrlList = controlOf(panels, Role::LagControlList);
                            // Without both lists nothing is picked and OK closes the panel on its
                            // old values, which the caller then sees in the objects read or saved.
                            if (referenceList == nullptr || ctrlList == nullptr) return;
                            referenceList->value =
                                integerValue(static_cast<std::int32_t>(reference));
                            ctrlList->value = integerValue(static_cast<std::int32_t>(ctrl));
                        })
                        .ok();
    return openOptionsPanel(module, rig.host, instance);
}

// ---- Item names

Outcome nullItemNames(Context& context) {
    Findings f;
    {
        // The first evaluation is the one that looks the names up, and it finds nulls in the whole
        // scene. The second must not search again although the names are back: a lookup that found
        // nothing still counts as done until the next load.
        Rig rig(context.module);
        void* instance = requireInstance(followingLeader(rig, false));
        setNamesNull(rig, everyItem(rig), true);
        const Motion first = rig.evaluate(instance, 1.0);
        setNamesNull(rig, everyItem(rig), false);
        // Switched on after the first evaluation, so that the lookups counted are those of the
        // second alone.
        rig.host.trace.enabled = true;
        const Motion second = rig.evaluate(instance, 2.0);
        f.same("every name null at the lookup (the names then count as looked up)",
               "nothing written; with the names back, 0 lookups and nothing written",
               motionWritten(first) + "; with the names back, " + lookups(rig.host.trace) +
                   " and " + motionWritten(second));
    }
    {
        // Here the ids are known, so the save asks the host for the current names and gets null.
        // The names go back into the scene before the reload; what the next lookup fails to find
        // is then due to the emptied stored names and not to the scene.
        Rig rig(context.module);
        void* instance = requireInstance(followingLeader(rig, true));
        setNamesNull(rig, {rig.leader, rig.control}, true);
        const std::vector<WrittenLine> saved = rig.save(instance);
        setNamesNull(rig, {rig.leader, rig.control}, false);
        rig.load(instance, kEmptyBlock);
        const Motion motion = rig.evaluate(instance, 2.0);
        const std::vector<std::string> again = rig.saveTexts(instance);
        f.same("the saved objects' names null at a save",
               "write(\"\", 1) and write(\"\", 1) for the names; the stored names emptied: looked "
               "up again, nothing written and saved as \"none\" and \"none\"",
               writes(saved, 4, 6) + " for the names; the stored names emptied: looked up again, " +
                   motionWritten(motion) + " and saved as " +
                   (again.size() == 8 ? quoted(again[4]) + " and " + quoted(again[6])
                                      : listed(again)));
    }
    {
        // Only the reference's name is null while the panel is open; the lag control keeps its
        // own. The evaluation right after goes by the id and still reads the leader, at the time
        // that the lag control sets. Once the name is back and the block reloaded, the lookup goes
        // by the stored name, which is empty.
        Rig rig(context.module);
        HeadlessPanelService panels(rig.host);
        void* instance = requireInstance(followingLeader(rig, true));
        setNamesNull(rig, {rig.leader}, true);
        const int result =
            pickInPanel(context.module, rig, panels, instance, rig.leader, rig.control);
        rig.host.trace.enabled = true;
        rig.evaluate(instance, 2.0);
        const std::string read = referenceRead(rig.host.trace);
        // The trace is read into `read` first and switched off before the reload, whose lookups
        // are not part of this finding.
        rig.host.trace.enabled = false;
        setNamesNull(rig, {rig.leader}, false);
        rig.load(instance, kEmptyBlock);
        const Motion motion = rig.evaluate(instance, 2.0);
        const std::vector<std::string> saved = rig.saveTexts(instance);
        f.same("a null name picked in the panel",
               "result 0; the id kept: object " + id(rig.leader) + " at " + controlledAt(rig, 2.0) +
                   " read; the name stored empty: looked up again, nothing written and "
                   "the reference saved as \"none\"",
               "result " + std::to_string(result) + "; the id kept: " + read +
                   " read; the name stored empty: looked up again, " + motionWritten(motion) +
                   " and the reference saved as " +
                   (saved.size() == 8 ? quoted(saved[6]) : listed(saved)));
    }
    return f.outcome("a null item name at a lookup matches no name, at a save is written and "
                     "stored empty, in the panel keeps the id with an empty name");
}

Outcome longItemNames(Context& context) {
    Findings f;
    {
        // Two long names stand in the scene: the follower's, met before Leader, and one more
        // object's. The stored lag control is cut to 255 bytes and so equals neither whole name.
        // No lag control is found, the lag of 1.5 applies, and Leader is read at 2 - 1.5 = 0.5.
        Rig rig(context.module);
        rig.host.scene.rename(rig.follower, kTenKilobytes); // passed over before Leader
        rig.host.scene.addObject(kTenKilobytes);
        void* instance = requireInstance(rig.create());
        rig.load(instance, {"DROVEL_START", "LAG_RATE 1.500000", "CTRL", kTenKilobytes, "REFERENCE",
                            kLeader, "DROVEL_END"});
        rig.host.trace.enabled = true;
        rig.evaluate(instance, 2.0);
        f.same("10 kB names at the lookups of Leader and of a lag control named by a 10 kB line "
               "(the name holds its first 255 bytes, no object's whole name)",
               "object " + id(rig.leader) + " at 0.5 read, no lag control",
               referenceRead(rig.host.trace) + " read, " + controlRead(rig.host.trace));
    }
    {
        // The object is picked under a short name and renamed afterwards, so the long name reaches
        // the module through the save's question to the host. Saving twice shows that the first
        // save, which stores the cut name, does not alter the second.
        Rig rig(context.module);
        HeadlessPanelService panels(rig.host);
        const ItemId huge = rig.host.scene.addObject("Huge");
        void* instance = requireInstance(followingLeader(rig, true));
        pickInPanel(context.module, rig, panels, instance, huge, huge);
        rig.host.scene.rename(huge, kTenKilobytes);
        const std::string first = listed(rig.saveTexts(instance));
        const std::string second = listed(rig.saveTexts(instance));
        f.same("an object picked, then renamed to 10 kB, at two saves",
               listed(blockOf({1.5f, 5, kTenKilobytesCut, kTenKilobytesCut})) + " twice",
               first == second ? first + " twice" : first + ", then " + second);
    }
    {
        // This time the name is long already when the panel is closed. The evaluation goes by the
        // id and finds the object as both lag control and reference; the expected time of 2 means
        // a lag of 0 at its Z. After the reload the lookup goes by the 255 stored bytes, which
        // match no whole name.
        Rig rig(context.module);
        HeadlessPanelService panels(rig.host);
        const ItemId huge = rig.host.scene.addObject(kTenKilobytes);
        void* instance = requireInstance(followingLeader(rig, true));
        const int result = pickInPanel(context.module, rig, panels, instance, huge, huge);
        rig.host.trace.enabled = true;
        rig.evaluate(instance, 2.0);
        const std::string reads =
            controlRead(rig.host.trace) + " and reference " + referenceRead(rig.host.trace);
        rig.host.trace.enabled = false;
        rig.load(instance, kEmptyBlock);
        const Motion motion = rig.evaluate(instance, 2.0);
        const std::vector<std::string> saved = rig.saveTexts(instance);
        // Compared here and reported as "those", so that a correct result does not print the long
        // names; a wrong one lists the save.
        const bool cut =
            saved.size() == 8 && saved[4] == kTenKilobytesCut && saved[6] == kTenKilobytesCut;
        f.same("a 10 kB name picked in the panel for both objects",
               "result 0; lag control " + id(huge) + " and reference object " + id(huge) +
                   " at 2 read; the names stored as their first 255 bytes: looked up again, "
                   "nothing written and saved as those",
               "result " + std::to_string(result) + "; " + reads +
                   " read; the names stored as their first 255 bytes: looked up again, " +
                   motionWritten(motion) + " and saved as " + (cut ? "those" : listed(saved)));
    }
    return f.outcome("a 10 kB item name matches no stored name and is passed over; a save and "
                     "the panel store and write its first 255 bytes, and nothing behind them");
}

// ---- Reads

Outcome readsFillTheBuffer(Context& context) {
    Rig rig(context.module);
    void* instance = requireInstance(rig.create());
    // Longer than the 255 bytes a name can hold, so a host that fills the buffer leaves no room
    // for a NUL and the module has to end the line itself.
    const std::string name300(300, 'N');
    // Padding that keeps its meaning when cut: spaces behind a keyword and zeros behind 2.5 change
    // nothing, whereas the names lose their tail. There are seven lines, and the read after the
    // last gives the empty line that ends the block, which makes 8 reads. No ELEMENT line is
    // given, hence the 0 in the expected save.
    const std::vector<std::string> lines = {"DROVEL_START" + std::string(300, ' '),
                                            "LAG_RATE 2.5" + std::string(300, '0'),
                                            "CTRL",
                                            name300,
                                            "REFERENCE" + std::string(300, ' '),
                                            name300,
                                            std::string(300, 'D')};
    LineSource source(rig.host.trace, lines);
    source.fillBufferWithoutNul = true;
    rig.handler.load(instance, source.stream());
    // What is left of the 300 Ns, for the lag control and for the reference alike.
    const std::string cut(kNameLimit, 'N');
    // The 300 Ds are no end line; the empty line after them is.
    return same("8 reads, then " + shortListed(blockOf({2.5f, 0, cut, cut})),
                std::to_string(source.reads()) + " reads, then " +
                    shortListed(rig.saveTexts(instance)));
}

Outcome junkBehindNul(Context& context) {
    Findings f;
    // Each byte would harm a different reading: a 9 taken into "LAG_RATE 1.500000" would lengthen
    // the number, a space would look like padding, and '#' or 0xFF would stick to a keyword or a
    // name.
    for (const char junk : {'#', ' ', '9', '\xFF'}) {
        Rig rig(context.module);
        void* instance = rig.create();
        void* twin = rig.create();
        requireInstances({instance, twin});
        // The instance is loaded from the misbehaving source, its twin from the same lines through
        // rig.load; after that the two must look alike to the host.
        LineSource source(rig.host.trace, kLeaderBlock);
        source.junkBehindNul = junk;
        rig.handler.load(instance, source.stream());
        rig.load(twin, kLeaderBlock);
        sameAsTwin(f, "the bytes behind each NUL " + quoted(std::string(1, junk)), rig, instance,
                   twin);
    }
    return f.outcome("a line ends at its NUL, whatever the host leaves behind it: the load is an "
                     "honest host's, for junk of '#', ' ', '9' and 0xFF");
}

Outcome absurdReadCounts(Context& context) {
    Findings f;
    // The values a reader might take for something: a negative count for an error, 0 for the end,
    // 1 for a line of one character, and 256 or the extremes for a length beyond the text. A load
    // that used one of them would part from the twin's.
    for (const std::int32_t count : {-1, INT32_MIN, INT32_MAX, 0, 1, 256}) {
        Rig rig(context.module);
        void* instance = rig.create();
        void* twin = rig.create();
        requireInstances({instance, twin});
        LineSource source(rig.host.trace, kLeaderBlock);
        source.reportedCount = count;
        rig.handler.load(instance, source.stream());
        rig.load(twin, kLeaderBlock);
        sameAsTwin(f, "every read returning " + std::to_string(count), rig, instance, twin);
    }
    return f.outcome("the count a read returns is never looked at: the load is an honest host's "
                     "for counts of -1, INT32_MIN, INT32_MAX, 0, 1 and 256");
}

Outcome readsDeliverNothing(Context& context) {
    Rig rig(context.module);
    // Looked up beforehand, so the instance holds the id of the first leader. If the load left
    // that state alone, the evaluation would go on reading the old object without a lookup.
    void* instance = requireInstance(followingLeader(rig, true));
    // A new lookup of "Leader" now finds the second leader.
    rig.host.scene.rename(rig.leader, "Leader X");
    rig.host.scene.rename(rig.leader2, kLeader);
    LineSource source(rig.host.trace, {});
    // The source has no lines, so both reads leave the buffer as the module prepared it. The lag,
    // the element and the names must survive, as the final save shows.
    source.deliverNothingWhenExhausted = true;
    rig.handler.load(instance, source.stream());
    rig.host.trace.enabled = true;
    rig.evaluate(instance, 2.0);
    const std::string evaluation = lookups(rig.host.trace) + ", " + referenceRead(rig.host.trace);
    rig.host.trace.enabled = false;
    // An empty start line and an empty end line: the stored names are
    // looked up again, and "Leader" is now the second leader's name.
    return same("2 reads; then 2 lookups, object " + id(rig.leader2) + " at " +
                    controlledAt(rig, 2.0) + "; saved as " +
                    listed(blockOf({1.5f, 5, kLagControl, kLeader})),
                std::to_string(source.reads()) + " reads; then " + evaluation + "; saved as " +
                    listed(rig.saveTexts(instance)));
}

// ---- Values never written

Outcome vectorsLeftUntouched(Context& context) {
    Rig rig(context.module);
    // The names are looked up while the host still writes its vectors. The traced evaluation then
    // only reads parameters, and its result rests on the unwritten values.
    void* instance = requireInstance(followingLeader(rig, true));
    rig.host.vectorsLeftUntouched = true;
    rig.host.trace.enabled = true;
    // Directly before the evaluation, because a call in between could overwrite the pattern with
    // values of its own.
    dirtyTheStack();
    const Motion motion = rig.evaluate(instance, 2.0);
    Findings f;
    f.same("itemParam and getParam leaving every vector unwritten: position, rotation, scaling",
           "[0, 0, 0] [0, 0, 0] [0, 0, 0]", formatMotion(motion));
    // With the lag control's Z read as 0 the reference is read at 2 - 0 = 2; leftover stack bytes
    // would give another time.
    f.same("the lag-control object's position unwritten",
           "its Z read as 0: object " + id(rig.leader) + " at 2, the current time",
           "its Z read as 0: " + referenceRead(rig.host.trace) + ", the current time");
    return f.outcome("vectors the host leaves unwritten read as zeros, never stack contents");
}

// ---- No services

Outcome everyLookupFails(Context& context) {
    Findings f;
    {
        Rig rig(context.module);
        // Looked up while the services are still there, so it holds the ids. The checks below tell
        // it from `loaded`, which meets the module without a service.
        void* resolved = requireInstance(followingLeader(rig, true));
        rig.host.scene.rename(rig.control, "Renamed"); // what a save that asked would write
        rig.host.everyLookupFails = true;
        // Activating with failing lookups does more than give 2: it leaves the module without item
        // information, for instances made earlier as well. The entries text has one letter for
        // each place in the table, 'w' where the module wrote; version 1 shows '-' in the seventh.
        const MotionHandler bare(context.module, rig.host, 2);
        const MotionHandler bare1(context.module, rig.host, 1);
        f.same("the handler activations",
               "version 2: result 2, entries wwwwwww; version 1: result 2, entries wwwwww-",
               "version 2: result " + std::to_string(bare.activationResult()) + ", entries " +
                   bare.writtenEntries() + "; version 1: result " +
                   std::to_string(bare1.activationResult()) + ", entries " +
                   bare1.writtenEntries());
        rig.host.trace.enabled = true;
        rig.host.trace.clear();
        // The ids are known, yet without the service the evaluation must stop before its first
        // host call. Joining the whole trace shows a call of whatever kind.
        const Motion motion = bare.evaluate(resolved, rig.follower, 2.0);
        f.same("an evaluation", "nothing written, no call",
               motionWritten(motion) + ", " + joined(rig.host.trace.lines()));
        rig.host.trace.clear();
        // The lag control is called "Renamed" by now, so the old name in the save proves that the
        // stored text was written, as does the count of 0 itemName calls.
        const std::vector<std::string> saved = LineSink::texts(bare.saveLines(resolved));
        f.same("a save",
               "the stored names, not asked for: " +
                   listed(blockOf({1.5f, 5, kLagControl, kLeader})) + ", 0 itemName",
               "the stored names, not asked for: " + listed(saved) + ", " +
                   std::to_string(rig.host.trace.count("itemName(")) + " itemName");
        rig.host.trace.enabled = false;
        f.same("a description", quoted(describing(1.5f)), quoted(bare.describe(resolved)));

        // Created through one version and copied through the other, which also shows that the two
        // tables work on the same kind of instance.
        void* loaded = bare.create();
        void* copied = bare1.create();
        // Given to the rig before the test for null, so that one failed create does not leave the
        // other instance without an owner.
        for (void* made : {loaded, copied}) {
            if (made != nullptr) rig.instances.push_back(made);
        }
        requireInstances({loaded, copied});
        bare.loadLines(loaded, blockOf({0.5, 0, "none", kLeader2}));
        const char* error = bare1.copy(loaded, copied);
        f.same("a load and a copy",
               "the copy saved as " + listed(blockOf({0.5f, 0, "none", kLeader2})) + ", no error",
               "the copy saved as " + listed(LineSink::texts(bare.saveLines(copied))) +
                   (error == nullptr ? ", no error" : ", error " + quoted(error)));
        // An evaluation without the service must not mark the names as looked up. The one after
        // the next activation shows it, by searching for them.
        bare.evaluate(loaded, rig.follower, 2.0);

        rig.host.everyLookupFails = false;
        // A fresh activation is needed; allowing lookups again does not by itself return the
        // service to the module. `loaded` then makes 2 lookups, the name "none" included, and
        // reads the second leader at 2 - 0.5 = 1.5. `resolved` searches for nothing and still
        // follows its renamed lag control by id.
        const MotionHandler again(context.module, rig.host, 2);
        rig.host.trace.enabled = true;
        rig.host.trace.clear();
        rig.evaluate(loaded, 2.0);
        const std::string loadedRead =
            lookups(rig.host.trace) + ", " + referenceRead(rig.host.trace);
        rig.host.trace.clear();
        rig.evaluate(resolved, 2.0);
        const std::string resolvedRead =
            lookups(rig.host.trace) + ", " + referenceRead(rig.host.trace);
        f.same("evaluations once a handler activation has found the service",
               "the instance loaded without it looked up now: 2 lookups, object " +
                   id(rig.leader2) + " at 1.5; the one looked up before: 0 lookups, object " +
                   id(rig.leader) + " at " + controlledAt(rig, 2.0),
               "the instance loaded without it looked up now: " + loadedRead +
                   "; the one looked up before: " + resolvedRead);
    }
    {
        // A new rig, whose handler was activated with its services in place, so that here just the
        // opening of the panel meets the failing lookups. They work again before the twin
        // comparison, which needs evaluations that run.
        Rig rig(context.module);
        HeadlessPanelService panels(rig.host);
        void* instance = followingLeader(rig, true);
        void* twin = followingLeader(rig, true);
        requireInstances({instance, twin});
        rig.host.everyLookupFails = true;
        const int result = openOptionsPanel(context.module, rig.host, instance);
        rig.host.everyLookupFails = false;
        f.same("the panel", "result 2, no error box (no service to show one), no panel",
               "result " + std::to_string(result) + ", " +
                   (rig.host.errors.empty() ? "no error box" : "an error box") +
                   " (no service to show one), " +
                   (panels.panels().empty() ? "no panel" : "a panel"));
        sameAsTwin(f, "the instance whose panel could not open", rig, instance, twin);
    }
    return f.outcome("with every lookup failing, both handler activations give 2 with the table "
                     "filled; instances are created, copied, loaded, saved with their stored "
                     "names and described; evaluations write nothing and make no call, and the "
                     "names wait for a service; the panel gives 2 and changes nothing");
}

// ---- Null pointers

Outcome nullInstance(Context& context) {
    Rig rig(context.module);
    HeadlessPanelService panels(rig.host);
    // Activated before the trace is switched on, as the activation's own lookups would otherwise
    // spoil the "no call" at the end.
    const MotionHandler version1(context.module, rig.host, 1);
    void* other = followingLeader(rig, true);
    void* twin = followingLeader(rig, true);
    requireInstances({other, twin});
    Findings f;
    // Stays on from here through both versions, the description and the panel, so the one finding
    // on host calls covers them together.
    rig.host.trace.enabled = true;
    rig.host.trace.clear();
    for (const MotionHandler* handler :
         std::vector<const MotionHandler*>{&rig.handler, &version1}) {
        const std::string v = ", version " + std::to_string(handler->version());
        // `other` is a real instance, as target here and as source in the next call. Neither may
        // change it, which the twin comparison at the end confirms.
        f.same("copy(null, instance)" + v, "null", quoted(handler->copy(nullptr, other)));
        f.same("copy(instance, null)" + v, "null", quoted(handler->copy(other, nullptr)));
        f.same("load(null)" + v, "null", quoted(handler->loadLines(nullptr, kLeaderBlock)));
        // The sink shares the host's trace, so a line written would show twice: in the sink and
        // among the host calls.
        LineSink sink(rig.host.trace);
        f.same("save(null)" + v, "null, no line",
               quoted(handler->save(nullptr, sink.stream())) +
                   (sink.written().empty() ? ", no line" : ", lines written"));
        f.same("evaluate(null)" + v, "nothing written",
               motionWritten(handler->evaluate(nullptr, rig.follower, 2.0)));
        // Gives nothing to compare; that it returns and leaves the trace empty is what counts.
        handler->destroy(nullptr);
    }
    f.same("describe(null)", "\"\"", quoted(rig.handler.describe(nullptr)));
    const int panel = openOptionsPanel(context.module, rig.host, nullptr);
    f.same("the panel of no instance", "result 2, no panel",
           "result " + std::to_string(panel) + ", " +
               (panels.panels().empty() ? "no panel" : "a panel"));
    f.same("host calls for no instance", "no call", joined(rig.host.trace.lines()));
    rig.host.trace.enabled = false;
    sameAsTwin(f, "the instance beside them", rig, other, twin);
    return f.outcome("every entry given a null instance returns at once with its no-error result "
                     "(null, an empty description, no line, no motion; the panel 2), through "
                     "both versions, making no host call");
}

Outcome nullStreamsAndAccess(Context& context) {
    Findings f;
    // Both states are needed. An instance that was looked up would show a load that wrongly reset
    // it, by searching again; one that was not would show an evaluation that wrongly marked its
    // names as done.
    for (const bool resolved : {false, true}) {
        Rig rig(context.module);
        const MotionHandler version1(context.module, rig.host, 1);
        void* instance = followingLeader(rig, resolved);
        void* twin = followingLeader(rig, resolved);
        requireInstances({instance, twin});
        const std::string state =
            resolved ? ", its names looked up" : ", its names not yet looked up";
        // A stream that exists but has no function to call, the second way besides a null pointer
        // in which there is nothing to read from or write to.
        const LoadStream noRead{0, nullptr, nullptr};
        const SaveStream noWrite{0, nullptr, nullptr};
        rig.host.trace.enabled = true;
        rig.host.trace.clear();
        // The tables of the two versions are different types, but these three entries have the
        // same signatures, so one loop can take them from either.
        struct Entries {
            int version;
            LoadEntry load;
            SaveEntry save;
            EvaluateEntry evaluate;
        };
        const MotionHandlerTableV1& t1 = version1.version1Table();
        const MotionHandlerTable& t2 = rig.handler.table();
        for (const Entries& e : {Entries{1, t1.load, t1.save, t1.evaluate},
                                 Entries{2, t2.load, t2.save, t2.evaluate}}) {
            const std::string v = ", version " + std::to_string(e.version) + state;
            // The cast gives the null its pointer type; a bare nullptr passed on through callEntry
            // would not carry one.
            f.same("load(instance, null)" + v, "null",
                   quoted(callEntry("load", e.load, instance,
                                    static_cast<const LoadStream*>(nullptr))));
            f.same("load(instance, a stream without read)" + v, "null",
                   quoted(callEntry("load", e.load, instance, &noRead)));
            f.same("save(instance, null)" + v, "null",
                   quoted(callEntry("save", e.save, instance,
                                    static_cast<const SaveStream*>(nullptr))));
            f.same("save(instance, a stream without write)" + v, "null",
                   quoted(callEntry("save", e.save, instance, &noWrite)));
            // Has no result to compare. The trace and the twin show whether it did something.
            callEntry("evaluate", e.evaluate, instance, static_cast<const MotionAccess*>(nullptr));
        }
        f.same("host calls" + state, "no call", joined(rig.host.trace.lines()));
        rig.host.trace.enabled = false;
        sameAsTwin(f, "the instance" + state + ", after them", rig, instance, twin);
    }
    return f.outcome("load, save and evaluate given a null stream, a stream without its function "
                     "or a null motion access return at once, through both versions: no host "
                     "call, nothing changed, the names looked up or still to be looked up as "
                     "before");
}

Outcome nullTableOrLookup(Context& context) {
    Rig rig(context.module);
    // The activations are called directly here, because these calls need a null table or a null
    // lookup, and the MotionHandler constructor takes neither.
    const ServerActivation activate =
        context.module.findServer(DROVEL_CLASS_MOTION_HANDLER, DROVEL_SERVER_NAME);
    const ServerActivation panel =
        context.module.findServer(DROVEL_CLASS_MOTION_INTERFACE, DROVEL_SERVER_NAME);
    if (activate == nullptr || panel == nullptr) {
        return fail("the servers ItemMotionHandler and ItemMotionInterface \"Drovel\"", "not both");
    }
    // Two instances whose names are still waiting. Each serves for a first evaluation: one after
    // the null table, the other after the null lookup.
    void* first = followingLeader(rig, false);
    void* second = followingLeader(rig, false);
    requireInstances({first, second});
    Findings f;
    // A host may ask for the service to be found without wanting a table. The evaluation below
    // reads its reference, so the module has kept the service after both calls.
    const int noTable2 =
        callEntry("the handler activation", activate, 2, rig.host.lookup(), nullptr, nullptr);
    const int noTable1 =
        callEntry("the handler activation", activate, 1, rig.host.lookup(), nullptr, nullptr);
    rig.host.trace.enabled = true;
    rig.evaluate(first, 2.0);
    f.same("a handler activation with a null table",
           "result 0 (version 2), 0 (version 1); the service kept: object " + id(rig.leader) +
               " at " + controlledAt(rig, 2.0) + " read",
           "result " + std::to_string(noTable2) + " (version 2), " + std::to_string(noTable1) +
               " (version 1); the service kept: " + referenceRead(rig.host.trace) + " read");
    // A real table goes with the null lookup, so that the result of 2 can come from the lookup
    // alone.
    MotionHandlerTable table = MotionHandler::sentinels();
    const int noLookup =
        callEntry("the handler activation", activate, 2, GlobalLookup{nullptr}, &table, nullptr);
    rig.host.trace.clear();
    // Without item information the evaluation ends early and leaves the names waiting, which the 2
    // lookups after the next activation prove.
    const Motion motion = rig.evaluate(second, 2.0);
    f.same("a handler activation with a null lookup",
           "result 2; then an evaluation writes nothing and makes no call",
           "result " + std::to_string(noLookup) + "; then an evaluation " +
               (motion.wroteNothing() ? "writes nothing" : "writes a motion") + " and makes " +
               joined(rig.host.trace.lines()));
    const MotionHandler again(context.module, rig.host, 2);
    // Cleared after the activation, whose own service lookups were traced, so that just the
    // evaluation is left to be read.
    rig.host.trace.clear();
    rig.evaluate(second, 2.0);
    f.same("an evaluation once activated again",
           "2 lookups (the names still to be looked up), object " + id(rig.leader) + " at " +
               controlledAt(rig, 2.0),
           lookups(rig.host.trace) + " (the names still to be looked up), " +
               referenceRead(rig.host.trace));
    rig.host.trace.enabled = false;
    f.same("the panel activation with a null lookup", "result 2",
           "result " + std::to_string(callEntry("the panel activation", panel, 1,
                                                GlobalLookup{nullptr}, first, nullptr)));
    return f.outcome("a handler activation with a null table gives 0 (2 without the service) and "
                     "keeps the service; with a null lookup it gives 2 and leaves no item "
                     "information, until the next activation; the panel's gives 2");
}

Outcome copyOntoItself(Context& context) {
    Findings f;
    // Four cases, looked up or not through either version, each in a rig of its own so that no
    // case inherits another's activation.
    for (const bool resolved : {false, true}) {
        for (const int version : {1, 2}) {
            Rig rig(context.module);
            const MotionHandler handler(context.module, rig.host, version);
            void* instance = rig.create();
            void* twin = rig.create();
            requireInstances({instance, twin});
            // The element is 33059, beyond what 16 signed bits hold, so a copy that passed it
            // through a narrower type would show against the twin.
            const std::vector<std::string> block = blockOf({1.5, 0x8123, kLagControl, kLeader});
            for (void* made : {instance, twin}) {
                rig.load(made, block);
                if (resolved) rig.evaluate(made, 1.0);
            }
            const char* error = nullptr;
            // Source and target are the same memory, so a copy that first cleared its target would
            // lose the names it is about to take.
            const std::vector<std::string> calls =
                callsDuring(rig, [&] { error = handler.copy(instance, instance); });
            const std::string what = std::string(resolved ? "a looked-up" : "a loaded") +
                                     " instance copied onto itself, version " +
                                     std::to_string(version);
            f.same(what + ": the result and the host calls", "null, no call",
                   quoted(error) + ", " + joined(calls));
            sameAsTwin(f, what, rig, instance, twin);
        }
    }
    return f.outcome("an instance copied onto itself gives null, makes no host call and stays as "
                     "it was, looked up or not, through both versions");
}

} // namespace

// The rows run in this order, and the names are how a check is referred to, as in
// "hostile/null-instance" in heap_checks.cpp; renaming one means changing such references too.
std::vector<CheckRow> hostileChecks() {
    return {
        {"null-item-names",
         "A null item name matches nothing at a lookup and is saved and stored empty.",
         nullItemNames},
        {"long-item-names",
         "A 10 kB item name matches nothing and is stored and saved as its first 255 bytes.",
         longItemNames},
        {"reads-fill-the-buffer",
         "A host whose reads fill the whole buffer without a NUL loads as an honest host's.",
         readsFillTheBuffer},
        {"junk-behind-nul", "A line ends at its NUL, whatever the host leaves behind it.",
         junkBehindNul},
        {"absurd-read-counts", "The count a read returns is never relied on.", absurdReadCounts},
        {"reads-deliver-nothing", "Reads that deliver nothing end the block with what was read.",
         readsDeliverNothing},
        {"vectors-left-untouched",
         "Vectors the host leaves unwritten read as zeros, never as stack contents.",
         vectorsLeftUntouched},
        {"every-lookup-fails",
         "With every lookup failing, activations give 2 with the table filled and every entry "
         "still works safely.",
         everyLookupFails},
        {"null-instance",
         "Every entry given a null instance returns at once with its no-error result and calls "
         "nothing.",
         nullInstance},
        {"null-streams-and-access",
         "Load, save and evaluate given a null stream, function or motion access return at once "
         "and change nothing.",
         nullStreamsAndAccess},
        {"null-table-or-lookup",
         "Activations given a null table or a null lookup give their results and leave the module "
         "safe.",
         nullTableOrLookup},
        {"copy-onto-itself", "An instance copied onto itself stays as it was and calls nothing.",
         copyOntoItself},
    };
}

} // namespace drovel::checks
