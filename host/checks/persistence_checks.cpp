// The settings block: what a save writes, what a load and save give back
// together, and that the host's locale changes neither. How a load reads
// each line is in persistence_reading_checks.cpp.
#include <cfloat>
#include <limits>

#include "host/checks/persistence_kit.h"
#include "host/scene_text/scene_number.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

// ---- what a save writes

Outcome defaultBlock(Context& context) {
    // A fresh rig and an instance that has loaded nothing, so each value the save writes comes
    // from the module's own defaults and not from a block.
    Rig rig(context.module);
    void* instance = requireInstance(rig.create());
    // The two empty name entries stand for names that hold no object: a save writes "none" for
    // them and makes no name call to the host, so a call of that kind in the trace makes the
    // comparison fail.
    const Lines expected = saveCalls("0.250000", "0.000000", {}, {});
    Findings findings;
    findings.same("the first save", listed(expected), listed(savedCalls(rig, instance)));
    // A save is no evaluation: the names are still to be looked up.
    findings.same("a second save", listed(expected), listed(savedCalls(rig, instance)));
    // Counted last, because this evaluation does the lookups itself. Two firstItem calls, one for
    // each name, show that neither save marked the names as already looked up.
    findings.same("the next evaluation: both names looked up", "2 firstItem calls",
                  std::to_string(lookupsOfNextEvaluation(rig, instance)) + " firstItem calls");
    return findings.outcome("a new instance saved as the eight default lines, each one write "
                            "whose length counts the NUL, asking the host nothing, and "
                            "changing nothing: " +
                            listed(expected));
}

// Works in two rigs with the same block. The first shows that a save takes names from the host and
// leaves the held objects alone. The second shows that the name so taken replaces the stored one,
// which can be seen only once the objects are let go.
Outcome currentNames(Context& context) {
    Findings findings;
    const Lines block = linkingBlock("1.5", "5", kLagControl, kLeader2);
    {
        // linkedInstance leaves the instance holding both objects, so the renames that follow
        // cannot break the link: the instance knows the objects by id, and the names matter again
        // only at the next lookup.
        Rig rig(context.module);
        void* instance = requireInstance(linkedInstance(rig, block));
        rig.host.scene.rename(rig.control, "LagCtl renamed");
        rig.host.scene.rename(rig.leader2, "Leader 2 renamed");
        findings.same("objects renamed after they were looked up",
                      listed(saveCalls("1.500000", "5.000000", {"LagCtl renamed", rig.control, {}},
                                       {"Leader 2 renamed", rig.leader2, {}})),
                      listed(savedCalls(rig, instance)));
        // Zero lookups here, against two for a new instance: asking for a name must not make the
        // instance let go of the object and search for it again.
        findings.same("the save leaves the names looked up", "0 firstItem calls",
                      std::to_string(lookupsOfNextEvaluation(rig, instance)) + " firstItem calls");
        // The ids still hold the objects: the next save asks again.
        rig.host.scene.rename(rig.control, kLagControl);
        rig.host.scene.rename(rig.leader2, kLeader2);
        findings.same("renamed back, saved again",
                      listed(saveCalls("1.500000", "5.000000", {kLagControl, rig.control, {}},
                                       {kLeader2, rig.leader2, {}})),
                      listed(savedCalls(rig, instance)));
    }
    {
        // The names a save was given are what the next lookups seek: here,
        // after the objects took their old names back, they find nothing,
        // and the names stay for a scene where they are.
        Rig rig(context.module);
        void* instance = requireInstance(linkedInstance(rig, block));
        rig.host.scene.rename(rig.control, "LagCtl renamed");
        rig.host.scene.rename(rig.leader2, "Leader 2 renamed");
        // The save is made for its side effect, so its lines are not kept: it puts "LagCtl
        // renamed" and "Leader 2 renamed" into the instance as its stored names. Without it the
        // instance would still store the old names, and the evaluation below would find both
        // objects.
        rig.save(instance);
        rig.host.scene.rename(rig.control, kLagControl);
        rig.host.scene.rename(rig.leader2, kLeader2);
        // A block of just the two markers changes no setting, as the lag 1.5 and mask 5 saved
        // further down show, but it makes the instance drop the objects it holds. The next
        // evaluation then has to search by stored name.
        rig.load(instance, {"DROVEL_START", "DROVEL_END"});
        const Motion motion = rig.evaluate(instance, 1.0);
        findings.same("saved while renamed, renamed back, a block of no names loaded: evaluated",
                      "nothing written (neither renamed name found)",
                      motion.wroteNothing() ? "nothing written (neither renamed name found)"
                                            : "a motion written");
        // The id 0 in both entries says that no object is held, so the save writes the stored
        // names without asking the host. The names are still the renamed ones: a lookup that fails
        // must not clear them.
        findings.same("then saved",
                      listed(saveCalls("1.500000", "5.000000", {"LagCtl renamed", 0, {}},
                                       {"Leader 2 renamed", 0, {}})),
                      listed(savedCalls(rig, instance)));
    }
    return findings.outcome(
        "a save asks the host for the current name of each object the instance holds, just "
        "before its line, writes it, and keeps it as the name the next lookup seeks");
}

// Takes an instance that holds no object through the ways it can come about: loaded but not
// evaluated, loaded with one name, and loaded with empty names. The last step turns to the text
// "none" as the real name of an object.
Outcome storedNames(Context& context) {
    Findings findings;
    Rig rig(context.module);
    // Saved straight after the load, as a batch conversion does: the names
    // as loaded, nothing asked.
    void* both = rig.create();
    void* one = rig.create();
    void* empty = rig.create();
    requireInstance(both);
    requireInstance(one);
    requireInstance(empty);
    rig.load(both, linkingBlock("1.500000", "5.000000", kLagControl, kLeader2));
    findings.same(
        "a block of both names, saved before any evaluation",
        listed(saveCalls("1.500000", "5.000000", {kLagControl, 0, {}}, {kLeader2, 0, {}})),
        listed(savedCalls(rig, both)));
    // The save came between the load and this evaluation, so two lookups show that saving early
    // does not use up the pending search.
    findings.same("and evaluated after the save: both names looked up", "2 firstItem calls",
                  std::to_string(lookupsOfNextEvaluation(rig, both)) + " firstItem calls");
    // The block has no LAG_RATE, ELEMENT or CTRL line, so the instance keeps its defaults for
    // those: 0.25, mask 0 and no lag control. Only the reference name differs from a new instance.
    rig.load(one, {"DROVEL_START", "REFERENCE", kLeader2, "DROVEL_END"});
    findings.same("a block of a reference name only",
                  listed(saveCalls("0.250000", "0.000000", {}, {kLeader2, 0, {}})),
                  listed(savedCalls(rig, one)));
    // Only an empty name is "none"; the text "none" is a name like any
    // other, and an object that bears it is followed.
    rig.load(empty, {"DROVEL_START", "CTRL", "", "REFERENCE", "", "DROVEL_END"});
    // Evaluated before the save so that the empty names go through a lookup first. It must find
    // nothing and leave them empty, or the save would not say "none".
    rig.evaluate(empty, 1.0);
    findings.same("a block of empty names, evaluated and saved",
                  listed(saveCalls("0.250000", "0.000000", {}, {})),
                  listed(savedCalls(rig, empty)));
    // Added only now, after the empty names were evaluated, so that no object named "none" was in
    // the scene during that step.
    const ItemId none = rig.host.scene.addObject("none");
    void* named = requireInstance(rig.create());
    // The default block spells both names as "none", so both lookups land on the one new object.
    // It is read once as the lag control and three times as the reference, which makes the four
    // itemParam calls expected below.
    rig.load(named, blockOf(Settings{}));
    const Lines calls = callsDuring(rig, [&] { rig.evaluate(named, 1.0); });
    findings.same("the default block in a scene with an object named none, evaluated",
                  "the object none followed as both objects (4 itemParam calls on it)",
                  "the object none followed as both objects (" +
                      std::to_string(readsOf(calls, none)) + " itemParam calls on it)");
    return findings.outcome("an instance that holds no object writes its stored name, \"none\" "
                            "for an empty one only, and asks the host nothing");
}

// Follows one block through two stages: an instance that cannot find its objects saves it, then
// another instance loads that saved text once the objects exist. The second works from the saved
// lines alone, so a name lost or changed in the first stage shows up as a missing link.
Outcome missingObjects(Context& context) {
    // Objects not (yet) in this scene: the block keeps their names, and a
    // scene that has them follows them again.
    const Lines block = linkingBlock("1.500000", "5.000000", "Ghost LagCtl", "Ghost Leader");
    Findings findings;
    Rig rig(context.module);
    void* instance = requireInstance(rig.create());
    rig.load(instance, block);
    const Motion motion = rig.evaluate(instance, 1.0);
    // With no reference object to follow, the evaluation must leave the host's outputs untouched
    // and not write a zero motion.
    findings.same("evaluated in a scene without them", "nothing written", motionWritten(motion));
    const Lines saved = rig.saveTexts(instance);
    findings.same("then saved", listed(block), listed(saved));

    // The objects are added after the first instance was saved, and the loading is done by a new
    // instance, so nothing remembered from the failed lookup can help or hinder the link.
    const ItemId ctrl = rig.host.scene.addObject("Ghost LagCtl");
    const ItemId reference = rig.host.scene.addObject("Ghost Leader");
    void* later = requireInstance(rig.create());
    rig.load(later, saved);
    const Lines calls = callsDuring(rig, [&] { rig.evaluate(later, 1.0); });
    auto reads = [&](ItemId id) { return std::to_string(readsOf(calls, id)); };
    // One read of the lag control and three of the reference are what a linked evaluation makes.
    // Counting them for each object also shows that the two names were not swapped.
    findings.same("that block loaded in a scene that has them, evaluated",
                  "Ghost LagCtl read 1 time, Ghost Leader 3 times",
                  "Ghost LagCtl read " + reads(ctrl) + " time, Ghost Leader " + reads(reference) +
                      " times");
    findings.same("and saved",
                  listed(saveCalls("1.500000", "5.000000", {"Ghost LagCtl", ctrl, {}},
                                   {"Ghost Leader", reference, {}})),
                  listed(savedCalls(rig, later)));
    return findings.outcome("the names of objects missing from the scene survive an evaluation "
                            "and a save, and link again in a scene that has them");
}

// For each length the object is found under the short name "Picked" and only then renamed, so the
// save meets the long name as an answer from the host and not as text from a block. The saved
// lines then go to a second instance, which has to find the object by the name as saved.
Outcome nameLengths(Context& context) {
    Findings findings;
    // 254, 255 and 256 stand on both sides of the limit, 300 is well past it, and 0 is the empty
    // name, which has rules of its own.
    for (std::size_t length : {0u, 31u, 32u, 254u, 255u, 256u, 300u}) {
        const std::string name = nameOfLength(length);
        // For a name within the limit substr gives it back whole, so kept differs from name only
        // at 256 and 300 bytes, where it is the first 255.
        const std::string kept = name.substr(0, kNameLimit);
        // Loaded back, an empty name is no name until a lookup finds an
        // object that bears it.
        const std::string loadedKept = kept.empty() ? "none" : kept;
        const std::string what = "an object named with " + std::to_string(length) + " bytes";
        Rig rig(context.module);
        const ItemId picked = rig.host.scene.addObject("Picked");
        // Both settings name the same object, so one rename tests the reference line and the
        // lag-control line together, and a linked evaluation reads that object four times.
        void* instance = linkedInstance(rig, linkingBlock("0.25", "0", "Picked", "Picked"));
        void* loaded = rig.create();
        requireInstance(instance);
        requireInstance(loaded);
        rig.host.scene.rename(picked, name);
        // The entry keeps apart what the save writes (the cut name) and what the host answered
        // (the whole name). For 300 bytes the line holds 255 while the host's answer in the trace
        // still shows 300.
        const NameLine line{kept, picked, quoted(name)};
        const Lines expected = saveCalls("0.250000", "0.000000", line, line);
        const Lines calls = savedCalls(rig, instance);
        findings.same(what + ", saved", listed(expected), listed(calls));

        // Loaded back: the names are the saved lines, byte for byte, and
        // find the object only when nothing of its name was cut.
        rig.load(loaded, rig.saveTexts(instance));
        findings.same(
            what + ", saved, loaded and saved",
            listed(saveCalls("0.250000", "0.000000", {loadedKept, 0, {}}, {loadedKept, 0, {}})),
            listed(savedCalls(rig, loaded)));
        // The object still bears its full name here. At 255 bytes the loaded name equals it and
        // gives four reads. At 256 the loaded name is one byte short and must match nothing. At 0
        // the empty stored name matches the object, whose name is now empty too.
        const Lines evaluation = callsDuring(rig, [&] { rig.evaluate(loaded, 1.0); });
        const std::size_t reads = readsOf(evaluation, picked);
        auto told = [](std::size_t count) {
            return std::string(count > 0 ? "the object followed" : "the object not found") + " (" +
                   std::to_string(count) + " reads of it)";
        };
        findings.same(what + ", saved, loaded and evaluated", told(length <= kNameLimit ? 4 : 0),
                      told(reads));
    }
    return findings.outcome("the host's name of an object saved whole up to 255 bytes and cut "
                            "there, each write's length the kept text's and its NUL; loaded "
                            "back the same, and a cut name finds no object");
}

// Four objects in one scene, two with whole names and two with the first bytes of those names.
// Reads are counted for each object, since a wrong match would still produce a motion.
Outcome longNameFollowsItsObject(Context& context) {
    // Two objects whose names agree in their first 31 bytes (29 for the
    // lag-control pair), the shorter one first in the host's list: the
    // instance follows the longer ones, before and after a save and load.
    const std::string reference = nameOfLength(40, "Reference ");
    const std::string control = nameOfLength(40, "Control ");
    Rig rig(context.module);
    const ItemId referenceCut = rig.host.scene.addObject(reference.substr(0, 31));
    const ItemId controlCut = rig.host.scene.addObject(control.substr(0, 29));
    const ItemId referenceWhole = rig.host.scene.addObject(reference);
    const ItemId controlWhole = rig.host.scene.addObject(control);
    // The block already carries the 40-byte names, so the first lookup is tested as well as the
    // one after the reload: had it linked a shorter object, the save below would write that
    // object's name.
    void* instance = linkedInstance(rig, linkingBlock("0.25", "0", control, reference));
    void* loaded = rig.create();
    requireInstance(instance);
    requireInstance(loaded);
    const Lines saved = rig.saveTexts(instance);
    Findings findings;
    findings.same("saved", listed(linkingBlock("0.250000", "0.000000", control, reference)),
                  listed(saved));
    rig.load(loaded, saved);
    const Lines calls = callsDuring(rig, [&] { rig.evaluate(loaded, 1.0); });
    auto reads = [&](ItemId id) { return std::to_string(readsOf(calls, id)); };
    // The zeros matter as much as the counts: an instance that followed the cut names would make
    // the same four reads in total, only on the wrong objects.
    findings.same("loaded and evaluated",
                  "the whole-named control read 1 time, the whole-named reference 3 times, the "
                  "objects of the cut names 0 and 0",
                  "the whole-named control read " + reads(controlWhole) +
                      " time, the whole-named reference " + reads(referenceWhole) +
                      " times, the objects of the cut names " + reads(controlCut) + " and " +
                      reads(referenceCut));
    return findings.outcome("names of 40 bytes follow their own objects through a save and "
                            "a load, not those named like their first 29 or 31 bytes");
}

// Null differs from an object whose name is an empty string: that one can be found again by an
// empty stored name, as the zero-length case of the name lengths shows, while an object with a
// null name is not found.
Outcome nullHostName(Context& context) {
    Rig rig(context.module);
    const ItemId nameless = rig.host.scene.addObject("Nameless");
    void* instance =
        requireInstance(linkedInstance(rig, linkingBlock("0.25", "0", "", "Nameless")));
    // Set after linking, because the lookup needs the name "Nameless" to find the object in the
    // first place.
    rig.host.scene.find(nameless)->nameIsNull = true;
    Findings findings;
    // The reference line is empty and not "none", because the instance still holds the object:
    // "none" is written for an empty name only when no object is held. The lag control, which has
    // no object, shows the other case in the same save.
    findings.same("an object the host now gives no name, saved",
                  listed(saveCalls("0.250000", "0.000000", {}, {"", nameless, "null"})),
                  listed(savedCalls(rig, instance)));
    // Its name is now empty: a lookup finds nothing, and a save says none.
    rig.load(instance, {"DROVEL_START", "DROVEL_END"});
    rig.evaluate(instance, 1.0);
    findings.same("then a block of no names loaded, evaluated and saved",
                  listed(saveCalls("0.250000", "0.000000", {}, {})),
                  listed(savedCalls(rig, instance)));
    return findings.outcome("an object whose name the host gives as null is saved as an empty "
                            "line, and the empty name kept");
}

// Prepares three instances while the service is there (one holding its objects, one only loaded,
// one new), then saves them through a handler activated without it. The order matters: linking
// needs the service, so it cannot be done after the bare activation.
Outcome withoutItemInformation(Context& context) {
    Rig rig(context.module);
    void* linked = linkedInstance(rig, linkingBlock("1.5", "5", kLagControl, kLeader2));
    void* loaded = rig.create();
    void* fresh = rig.create();
    requireInstance(linked);
    requireInstance(loaded);
    requireInstance(fresh);
    rig.load(loaded, linkingBlock("2", "6", "Ghost", kLeader));
    // The renames make the stored and the current names differ. If the saves still reached the
    // host, they would write "LagCtl renamed", where the stored "LagCtl" is expected.
    rig.host.scene.rename(rig.control, "LagCtl renamed");
    rig.host.scene.rename(rig.leader2, "Leader 2 renamed");

    // A later activation in a host that gives no item information leaves
    // the module without it.
    rig.host.missingServices.insert(DROVEL_SERVICE_ITEM_INFO);
    // Declared outside the block so that the recorded calls outlive the bare handler and can be
    // compared after the service is back.
    Lines linkedCalls, loadedCalls, freshCalls;
    {
        const MotionHandler bare(context.module, rig.host, 2);
        auto savedBy = [&](void* instance) {
            return callsDuring(rig, [&] { bare.saveLines(instance); });
        };
        linkedCalls = savedBy(linked);
        loadedCalls = savedBy(loaded);
        freshCalls = savedBy(fresh);
    }
    // And one that gives it again, for the rest of the rig's life.
    rig.host.missingServices.clear();
    // Not used by name: constructing it activates the handler again, and this is what gives the
    // module its item information back.
    const MotionHandler restored(context.module, rig.host, 2);

    Findings findings;
    // The id 0 in the entries means that no name call is expected, although this instance does
    // hold both objects.
    findings.same(
        "an instance that holds both objects",
        listed(saveCalls("1.500000", "5.000000", {kLagControl, 0, {}}, {kLeader2, 0, {}})),
        listed(linkedCalls));
    findings.same("an instance loaded, not evaluated",
                  listed(saveCalls("2.000000", "6.000000", {"Ghost", 0, {}}, {kLeader, 0, {}})),
                  listed(loadedCalls));
    findings.same("a new instance", listed(saveCalls("0.250000", "0.000000", {}, {})),
                  listed(freshCalls));
    return findings.outcome("without item information a save writes the stored names as they "
                            "stand (none for no name) and asks the host nothing");
}

// ---- save and load together

Outcome roundTripCases(Context& context) {
    // The settings to load, and a few words on what is special about them, which become the label
    // of a failure.
    struct Case {
        Settings given;
        const char* about;
    };
    const std::vector<Case> cases = {
        {{1.5, 5, kLagControl, kLeader2}, "names with blanks"},
        {{0.25, 0, "none", "none"}, "the defaults"},
        {{-0.5, 65535, "none", kLeader}, "a negative lag, every mask bit"},
        {{0.1234567, 450, "none", kLongName}, "a lag of more than six decimals"},
        {{2.0, 3, "none", std::string(kLongName) + " and then some"}, "a name cut to 255 bytes"},
        {{0.5, 7, "Nobody", "Missing"}, "names of objects missing from the scene"},
    };
    Findings findings;
    for (const Case& c : cases) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        rig.load(instance, blockOf(c.given));
        // The evaluation between load and save makes the instance look its names up, so names that
        // are found are saved as the host gives them, and missing ones as they were stored.
        rig.evaluate(instance, 1.0);
        // What should come back differs from what was given where a save cannot hold it: the last
        // lag but two, 0.1234567, becomes 0.123457, and a reference name longer than 255 bytes is
        // cut.
        Settings expected = expectedAfter(c.given);
        // The block holds six decimals; so does the lag that comes back.
        expected.lag =
            static_cast<float>(scene_text::readSceneNumber(fixed6(c.given.lag)).value_or(0.0));
        findings.same(c.about, listed(blockOf(expected)), listed(rig.saveTexts(instance)));
    }
    return findings.outcome(std::to_string(cases.size()) +
                                " blocks loaded, evaluated and saved as the settings they gave",
                            "so for each");
}

// Stops at the first wrong length, since one line and its number are enough to tell what went
// wrong. As an example, the text "ELEMENT 0.000000" has 16 bytes, so its write must give 17.
Outcome writeLengths(Context& context) {
    Rig rig(context.module);
    void* instance = requireInstance(rig.create());
    for (int round = 0; round < 50; ++round) {
        rig.load(instance, blockOf(randomSettings(context.random)));
        rig.evaluate(instance, 1.0);
        for (const WrittenLine& line : rig.save(instance)) {
            const auto expected = static_cast<std::int32_t>(line.text.size() + 1);
            if (line.length != expected) {
                return fail("write(" + quoted(line.text) + ", " + std::to_string(expected) +
                                "): the length counts the text and its NUL",
                            "length " + std::to_string(line.length));
            }
        }
    }
    return pass("every write's length is its text's and the NUL's, over 50 saves", "so");
}

// Each round has two stages. The first instance must save what it was given, up to the changes
// expectedAfter makes. The second must load that text and save it again byte for byte, so any
// change a save makes to its settings has to be complete after one pass.
Outcome randomRoundTrips(Context& context) {
    constexpr int kRounds = 200;
    Rig rig(context.module);
    for (int round = 0; round < kRounds; ++round) {
        const Settings given = randomSettings(context.random);
        void* first = rig.create();
        void* second = rig.create();
        // Two separate instances, so that the second cannot pass by keeping settings from the
        // first load: all it knows comes from the saved lines.
        requireInstances({first, second});
        rig.load(first, blockOf(given));
        rig.evaluate(first, 1.0);
        const std::vector<std::string> saved = rig.saveTexts(first);
        const auto expected = listed(blockOf(expectedAfter(given)));
        // Checked before the second instance is used, so a failure names the stage it belongs to.
        // Without this, a wrong but stable save would pass the comparison that follows.
        if (listed(saved) != expected) {
            return fail("round " + std::to_string(round + 1) + ": " + expected, listed(saved));
        }
        rig.load(second, saved);
        rig.evaluate(second, 1.0);
        const auto again = listed(rig.saveTexts(second));
        if (again != listed(saved)) {
            return fail("round " + std::to_string(round + 1) +
                            ": a saved block loads and saves again unchanged: " + listed(saved),
                        again);
        }
        // The rig is shared by the 200 rounds, so each pair is destroyed before the next one is
        // made.
        rig.destroy(first);
        rig.destroy(second);
    }
    return pass(std::to_string(kRounds) +
                    " random settings saved as given, then loaded and saved unchanged",
                "so");
}

// One instance takes the masks in turn, so each load must also replace the mask of the load before
// it.
Outcome everyMask(Context& context) {
    Rig rig(context.module);
    void* instance = requireInstance(rig.create());
    Findings findings;
    // The counter is wider than the mask on purpose: a 16-bit one would go from 65535 back to 0
    // and the loop would not end.
    for (std::uint32_t mask = 0; mask <= 0xFFFF; ++mask) {
        // The same text serves as input and as expected output. Mask 5, for example, is loaded as
        // "ELEMENT 5.000000" and must come back exactly so.
        const std::string line = "ELEMENT " + fixed6(mask);
        rig.load(instance, {"DROVEL_START", line, "DROVEL_END"});
        const std::vector<WrittenLine> saved = rig.save(instance);
        // The mask line is the third of a save, after the start marker and LAG_RATE. The size is
        // tested first so that a save that came out short is reported and not read past its end.
        if (saved.size() > 2 && saved[2].text == line) {
            // Told only when it fails: 65536 cases take a while under a
            // sanitizer as it is.
            findings.held();
            continue;
        }
        findings.same("mask " + std::to_string(mask), quoted(line),
                      saved.size() > 2 ? quoted(saved[2].text)
                                       : "a save of " + std::to_string(saved.size()) + " lines");
    }
    return findings.outcome("each of the 65536 masks loaded and saved as the same ELEMENT line");
}

// Checks the lag in two ways: as the text a save writes, and as the motion of a second instance
// that loaded that text. Some expected texts follow from float itself: the float nearest to
// 123456.789 is 123456.7890625, which prints as 123456.789062 and reads back as the same float.
Outcome lagRoundTrip(Context& context) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* given;
        const char* saved;
        // The lag the second instance must act on, taken from the saved text and not from the
        // given one: 0.0000006 is saved as 0.000001, so 0.000001f is expected.
        float loaded;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"0.25", "LAG_RATE 0.250000", 0.25f},
        {"0.1234567", "LAG_RATE 0.123457", 0.123457f},
        {"0.0000004", "LAG_RATE 0.000000", 0.0f},
        {"0.00000049", "LAG_RATE 0.000000", 0.0f},
        {"0.0000006", "LAG_RATE 0.000001", 0.000001f},
        {"-0.5", "LAG_RATE -0.500000", -0.5f},
        {"123456.789", "LAG_RATE 123456.789062", 123456.789f},
        {"-3.4028234663852886e38", "LAG_RATE -340282346638528859811704183484516925440.000000", -FLT_MAX},
        // An infinite lag has no fixed text of its own: 2^128 reads back as
        // the same infinity.
        {"1e39", "LAG_RATE 340282366920938463463374607431768211456.000000", inf},
        {"-1e39", "LAG_RATE -340282366920938463463374607431768211456.000000", -inf},
    };
    // clang-format on
    Findings findings;
    for (const Case& c : cases) {
        Rig rig(context.module);
        void* saved = rig.create();
        void* loaded = rig.create();
        requireInstance(saved);
        requireInstance(loaded);
        // The block also names the leader as reference, since a lag shows in an evaluation only
        // when there is an object to follow.
        rig.load(saved, followingLeader({std::string("LAG_RATE ") + c.given}));
        const Lines lines = rig.saveTexts(saved);
        const std::string what = std::string("LAG_RATE ") + c.given;
        // The lag is the second line of a save. When there is no such line, the whole save is
        // shown in its place, so the finding tells what was written.
        findings.same(what + ", saved", quoted(c.saved),
                      lines.size() > 1 ? quoted(lines[1]) : "the save " + listed(lines));
        rig.load(loaded, lines);
        const LagProbe probe = probeLag(rig, loaded, c.loaded);
        findings.same(what + ", saved and loaded", probe.expected, probe.got);
    }
    return findings.outcome(std::to_string(cases.size()) +
                            " lags saved to six decimals and loaded back as the nearest float "
                            "to those, a lag below half a millionth as 0, an infinite one "
                            "as itself");
}

// ---- the host's locale

// What a host sees of saves, loads and descriptions in its current locale,
// step by step, and what it must see in every locale.
struct LocaleStep {
    // The three strings of one comparison, kept as data so that the steps can be run in any locale
    // and judged by the caller, which adds the locale's name to each.
    std::string what;
    std::string expected;
    std::string got;
};

// Runs wholly in the locale set by the caller, the making of the rig included. The expected texts
// are the same whatever that locale is, so a number written or read by its rules shows up as a
// difference.
std::vector<LocaleStep> localeSteps(Context& context) {
    std::vector<LocaleStep> steps;
    Rig rig(context.module);
    void* fresh = rig.create();
    if (fresh == nullptr) {
        // A missing instance is returned as a step whose expected and got texts differ, so the
        // caller records it as a failure like any other.
        return {{"create", "an instance", "create gave null"}};
    }
    const char* description = rig.handler.describe(fresh);
    steps.push_back({"a new instance, saved and described",
                     listed(blockOf(Settings{})) + " " + quoted(describing(0.25f)),
                     listed(rig.saveTexts(fresh)) + " " + quoted(description)});

    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Lines inside;
        float lag;
        std::uint16_t mask;
    };
    // The mask drops its fraction, so 5.9 gives 5, and exponents are read, so 1.5e3 gives 1500.
    // The comma case tells the locales apart: reading stops at the comma, giving lag 0 and mask 7,
    // where a reader that followed a comma locale would take "0,5" as a half and cut "1.5" to 1.
    const std::vector<Case> cases = {
        {{"LAG_RATE 1.5", "ELEMENT 5.9"}, 1.5f, 5},
        {{"LAG_RATE 0.1"}, 0.1f, 0},
        {{"LAG_RATE 0.1234567"}, 0.1234567f, 0},
        {{"LAG_RATE -2.5e-1", "ELEMENT 1.5e3"}, -0.25f, 1500},
        {{"LAG_RATE 0,5", "ELEMENT 7,9"}, 0.0f, 7},
        {{"LAG_RATE 1e39"}, inf, 0},
    };
    for (const Case& c : cases) {
        void* instance = rig.create();
        if (instance == nullptr) {
            return {{"create", "an instance", "create gave null"}};
        }
        const std::string what = listed(c.inside) + " loaded";
        rig.load(instance, followingLeader(c.inside));
        Lines block = blockOf(Settings{c.lag, c.mask, "none", kLeader});
        // The lag line is put in separately because the cases include an infinite lag, which a
        // save writes as the digits of 2^128 and not as a word.
        block[1] = "LAG_RATE " + savedLag(c.lag);
        steps.push_back({what + ", saved", listed(block), listed(rig.saveTexts(instance))});
        const char* text = rig.handler.describe(instance);
        steps.push_back({what + ", described", quoted(describing(c.lag)), quoted(text)});
        // Probed after the save and the description, so those two see the instance as loaded,
        // before any evaluation has looked up its names.
        const LagProbe probe = probeLag(rig, instance, c.lag);
        steps.push_back({what + ", evaluated", probe.expected, probe.got});
    }
    return steps;
}

// Runs the same steps in the C locale first and then in the comma locale, against the same
// expected texts. The first run shows that the expectations hold at all, so a difference found
// only in the second comes from the locale.
Outcome commaLocale(Context& context) {
    const std::string comma = commaLocaleName(context.conditions.commaLocale);
    // Made before the loop because a skip and a finished run both report it.
    const std::string summary =
        "saves, loads and descriptions in the locale " + comma +
        ", whose decimal point is a comma, the same bytes as in the C locale";
    Findings findings;
    for (const std::string& name : {std::string("C"), comma}) {
        const ScopedLocale locale(name);
        // A locale that the machine lacks leads to a skip and not a failure, as it says nothing
        // about the module.
        if (!locale.set()) {
            return skip(summary, "this machine has no locale " + name);
        }
        // A locale can be set and still not use a comma. The steps would then pass without having
        // tested anything, so this too is a skip.
        if (name == comma && locale.decimalPoint() != ",") {
            return skip(summary, "the locale " + name + " has the decimal point " +
                                     quoted(locale.decimalPoint()));
        }
        for (const LocaleStep& step : localeSteps(context)) {
            findings.same("in the locale " + name + ": " + step.what, step.expected, step.got);
        }
    }
    return findings.outcome(summary);
}

} // namespace

// Gives the rows of this group in the order they are listed, each with its name, the sentence that
// describes it and the function that runs it. A new check needs a row here to be run.
std::vector<CheckRow> persistenceChecks() {
    std::vector<CheckRow> checks = {
        {"default-block-saved",
         "A new instance saves the eight default lines, one write each with its NUL counted, "
         "asking the host nothing.",
         defaultBlock},
        {"current-names-saved",
         "A save writes the host's current name of each object the instance holds.", currentNames},
        {"stored-names-saved",
         "An instance that holds no object saves its stored names, \"none\" for an empty one.",
         storedNames},
        {"missing-objects-keep-their-names",
         "Names of objects missing from the scene survive evaluations and saves, and link again "
         "where the objects are.",
         missingObjects},
        {"name-lengths-up-to-255-bytes",
         "Object names are saved whole up to 255 bytes, cut there, and read back the same.",
         nameLengths},
        {"long-name-follows-its-object",
         "Long names follow their own objects, not objects named like their first bytes.",
         longNameFollowsItsObject},
        {"null-host-name-saved-empty",
         "An object whose host name is null is saved as an empty line.", nullHostName},
        {"save-without-item-information",
         "Without item information a save writes the stored names and asks the host nothing.",
         withoutItemInformation},
        {"round-trip", "Blocks loaded, evaluated and saved give back the settings they held.",
         roundTripCases},
        {"write-lengths", "Every write's length is its text's and its NUL's.", writeLengths},
        {"random-round-trips",
         "Random settings are saved as given, then loaded and saved unchanged.", randomRoundTrips},
        {"every-mask-round-trip",
         "Each of the 65536 masks is loaded and saved as the same ELEMENT line.", everyMask},
        {"lag-six-decimals-round-trip",
         "Lags are saved to six decimals and loaded back as the nearest float, infinities as "
         "themselves.",
         lagRoundTrip},
        {"comma-locale-same-bytes",
         "Saves, loads and descriptions in a decimal-comma locale are the same bytes as in the C "
         "locale.",
         commaLocale},
    };
    // The checks of how a load reads its lines are added at the end, so a caller gets both halves
    // of the persistence checks from this one function.
    const std::vector<CheckRow> reading = persistenceReadingChecks();
    checks.insert(checks.end(), reading.begin(), reading.end());
    return checks;
}

} // namespace drovel::checks
