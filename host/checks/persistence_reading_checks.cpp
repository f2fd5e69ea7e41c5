// How a load reads a settings block: the start line, the keyword each line
// is taken by, the numbers of LAG_RATE and ELEMENT, and the hosts that end
// the stream or cut long lines in their own ways. What a load took shows in
// the save that follows it, in the lag time of an evaluation, in the reads
// it made and in whether the next evaluation looks the names up.
#include <cfloat>
#include <limits>

#include "host/checks/persistence_kit.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

// The instance each case of a table starts from: a lag of 0.25, no mask,
// linked to LagCtl and Leader, which the host has renamed since. An id the
// load keeps shows in the save that follows as a question for that item's
// current name; a name the load read is written as it came, unasked.
constexpr char kCtrlNow[] = "LagCtl now";
constexpr char kLeaderNow[] = "Leader now";

// The renames come after the linking evaluation, so the instance holds the ids of items whose
// names have changed since. They act on the rig's scene alone, which is why a null instance needs
// no branch here and is left to the caller.
void* renamedLinks(Rig& rig) {
    void* instance = linkedInstance(rig, linkingBlock("0.25", "0", kLagControl, kLeader));
    rig.host.scene.rename(rig.control, kCtrlNow);
    rig.host.scene.rename(rig.leader, kLeaderNow);
    return instance;
}

// One block as a host delivers it, and what the save right after it writes.
// A null name: the load keeps the object, and the save asks for its name.
struct BlockCase {
    const char* what;
    Lines lines;
    // The lag and the mask are given as the save prints them, with six decimals, because they are
    // compared as text.
    const char* lag;
    const char* mask;
    const char* ctrl;
    const char* reference;
    // Counts each read the load makes, the start line and the end line included, as well as a read
    // made after the lines have run out. Lines placed after the end of a block are not counted, so
    // a load that went on too far shows here.
    std::size_t reads;
};

NameLine expectedName(const char* read, ItemId kept, const char* currentName) {
    // Three outcomes are told apart. Null means the block left the name alone, so the save asks
    // for the kept item and writes its current name. An empty name is saved as "none" with no
    // question asked. Any other text is written back as it was read, also unasked: "Box" gives one
    // write and no itemName call.
    if (read == nullptr) {
        return NameLine{currentName, kept, {}};
    }
    return NameLine{*read == '\0' ? "none" : read, 0, {}};
}

// Loads each case into an instance of its own, then tells the reads, the
// save right after and the lookups of the next evaluation.
void expectBlocks(Context& context, Findings& findings, const std::vector<BlockCase>& cases,
                  const LoadingHost& how = {}) {
    for (const BlockCase& c : cases) {
        // A fresh rig for each case keeps renames, trace lines and loaded values of one block out
        // of the next.
        Rig rig(context.module);
        void* instance = renamedLinks(rig);
        // A failed create is recorded as a finding and the loop goes on, so the other blocks are
        // still tried.
        if (instance == nullptr) {
            findings.expect(false, c.what, "an instance", "create gave null");
            continue;
        }
        // The host is named only when it differs from the default one, which keeps the findings of
        // the plain tables short.
        const std::string what =
            std::string(c.what) + " " + shortListed(c.lines) +
            (how.deliversNothingWhenExhausted || how.fillsBufferWithoutNul ? " from " + how.about()
                                                                           : "");
        // The trace is switched on for the load alone. It is switched off and emptied again before
        // the save, so that the load's lines do not mix with those captured later.
        rig.host.trace.enabled = true;
        const std::size_t reads = loadThrough(rig, instance, c.lines, how);
        // The source counts each read whatever its size, while the trace tells how many asked for
        // 256 bytes. When the two differ, the text below names both numbers, so a load that used
        // another buffer size fails even if it made the right number of reads.
        const std::size_t wideReads = rig.host.trace.count("read(256)");
        rig.host.trace.enabled = false;
        rig.host.trace.clear();
        findings.same(what, std::to_string(c.reads) + " reads of 256 bytes",
                      std::to_string(reads) +
                          (wideReads == reads
                               ? " reads of 256 bytes"
                               : " reads, " + std::to_string(wideReads) + " of them of 256 bytes"));
        const Lines expected = saveCalls(c.lag, c.mask, expectedName(c.ctrl, rig.control, kCtrlNow),
                                         expectedName(c.reference, rig.leader, kLeaderNow));
        // The save has to come before the evaluation. The evaluation looks the names up, after
        // which a save would ask the host for current names and no longer show what the load had
        // read.
        findings.same(what + ", then saved", listed(expected), listed(savedCalls(rig, instance)));
        // Two lookups are expected of each block, even one that holds no name line, because a load
        // makes both stored names unresolved.
        findings.same(what + ", then evaluated: both names looked up", "2 firstItem calls",
                      std::to_string(lookupsOfNextEvaluation(rig, instance)) + " firstItem calls");
    }
}

Outcome keywords(Context& context) {
    const char* const kept = nullptr;
    // clang-format off
    const std::vector<BlockCase> cases = {
        {"LAG for LAG_RATE", {"DROVEL_START", "LAG 2", "DROVEL_END"}, "2.000000", "0.000000", kept, kept, 3},
        {"L for LAG_RATE", {"DROVEL_START", "L 5", "DROVEL_END"}, "5.000000", "0.000000", kept, kept, 3},
        {"E for ELEMENT", {"DROVEL_START", "E 7", "DROVEL_END"}, "0.250000", "7.000000", kept, kept, 3},
        {"C for CTRL", {"DROVEL_START", "C", "Box", "DROVEL_END"}, "0.250000", "0.000000", "Box", kept, 4},
        {"R for REFERENCE", {"DROVEL_START", "R", "Box", "DROVEL_END"}, "0.250000", "0.000000", kept, "Box", 4},
        {"D ends the block", {"DROVEL_START", "D", "LAG_RATE 9"}, "0.250000", "0.000000", kept, kept, 2},
        {"DROVEL ends the block", {"DROVEL_START", "DROVEL", "LAG_RATE 9"}, "0.250000", "0.000000", kept, kept, 2},
        {"DROVEL_E ends the block", {"DROVEL_START", "DROVEL_E", "LAG_RATE 9"}, "0.250000", "0.000000", kept, kept, 2},
        {"an empty line ends the block", {"DROVEL_START", "", "LAG_RATE 9"}, "0.250000", "0.000000", kept, kept, 2},
        {"a line beginning with a blank ends the block", {"DROVEL_START", " 9", "LAG_RATE"}, "0.250000", "0.000000", kept, kept, 2},
        {"DROVEL_S inside the block is ignored", {"DROVEL_START", "DROVEL_S", "LAG_RATE 9", "DROVEL_END"}, "9.000000", "0.000000", kept, kept, 4},
        {"DROVEL_START inside the block is ignored", {"DROVEL_START", "DROVEL_START", "LAG_RATE 9", "DROVEL_END"}, "9.000000", "0.000000", kept, kept, 4},
        {"unknown keys are ignored", {"DROVEL_START", "FOO 5", "LAG_RATES 9", "lag_rate 9", "LAG_RATX 9", "LAG_RATE_ 9", "AG_RATE 9", "ELEMENTS 4", "REFERENCES", "DROVEL_ENDS", "DROVEL_END"}, "0.250000", "0.000000", kept, kept, 11},
        {"an unknown key takes no name line", {"DROVEL_START", "CTRLX", "LAG_RATE 2", "DROVEL_END"}, "2.000000", "0.000000", kept, kept, 4},
        {"keys in any order, the later line wins", {"DROVEL_START", "REFERENCE", "A", "LAG_RATE 1", "ELEMENT 1", "LAG_RATE 2", "REFERENCE", "B", "DROVEL_END"}, "2.000000", "1.000000", kept, "B", 9},
        {"a name line is taken verbatim, blanks and keywords included", {"DROVEL_START", "CTRL", "DROVEL_END", "REFERENCE", "  Leader 2 ", "LAG_RATE 4", "DROVEL_END"}, "4.000000", "0.000000", "DROVEL_END", "  Leader 2 ", 7},
        {"the block a new instance saves: none is a name like any other", blockOf(Settings{}), "0.250000", "0.000000", "none", "none", 8},
        {"a name line may be empty", {"DROVEL_START", "REFERENCE", "", "DROVEL_END"}, "0.250000", "0.000000", kept, "", 4},
        {"a line without a number takes the previous line's", {"DROVEL_START", "ELEMENT 3.000000", "LAG_RATE", "DROVEL_END"}, "3.000000", "3.000000", kept, kept, 4},
        {"or 0 when no line of the block had one", {"DROVEL_START", "LAG_RATE", "ELEMENT", "DROVEL_END"}, "0.000000", "0.000000", kept, kept, 4},
        {"a name line carries no number", {"DROVEL_START", "LAG_RATE 2", "CTRL", "LagCtl 7", "LAG_RATE", "DROVEL_END"}, "2.000000", "0.000000", "LagCtl 7", kept, 6},
        {"a blank without a number gives 0", {"DROVEL_START", "LAG_RATE 2", "LAG_RATE ", "DROVEL_END"}, "0.000000", "0.000000", kept, kept, 4},
        {"only a blank ends the key: a tab is part of it, and no blank keeps the number", {"DROVEL_START", "ELEMENT 3", "LAG_RATE\t1.5", "LAG_RATE", "DROVEL_END"}, "3.000000", "3.000000", kept, kept, 5},
        {"the first blank ends the key: the rest is the number or none", {"DROVEL_START", "ELEMENT 3", "My Box 2", "LAG_RATE", "DROVEL_END"}, "0.000000", "3.000000", kept, kept, 5},
    };
    // clang-format on
    Findings findings;
    expectBlocks(context, findings, cases);
    return findings.outcome(std::to_string(cases.size()) +
                            " blocks, each line taken by the first of DROVEL_END, LAG_RATE, "
                            "ELEMENT, CTRL and REFERENCE that its key is the whole or a leading "
                            "part of, the reads and the save after as each block gives them, "
                            "and both names looked up at the next evaluation");
}

Outcome startLine(Context& context) {
    const char* const kept = nullptr;
    // clang-format off
    const std::vector<BlockCase> accepted = {
        {"first line D", {"D", "LAG_RATE 3", "DROVEL_END"}, "3.000000", "0.000000", kept, kept, 3},
        {"first line DROVEL", {"DROVEL", "LAG_RATE 3", "DROVEL_END"}, "3.000000", "0.000000", kept, kept, 3},
        {"first line DROVEL_", {"DROVEL_", "LAG_RATE 3", "DROVEL_END"}, "3.000000", "0.000000", kept, kept, 3},
        {"first line DROVEL_S", {"DROVEL_S", "LAG_RATE 3", "DROVEL_END"}, "3.000000", "0.000000", kept, kept, 3},
        {"an empty first line", {"", "LAG_RATE 3", "DROVEL_END"}, "3.000000", "0.000000", kept, kept, 3},
        {"a first line of a blank and a number: the empty key and the number", {" 2.5", "LAG_RATE", "DROVEL_END"}, "2.500000", "0.000000", kept, kept, 3},
        {"the first line's number carries to a line without one", {"DROVEL_START 6", "LAG_RATE", "DROVEL_END"}, "6.000000", "0.000000", kept, kept, 3},
    };
    // clang-format on
    Findings findings;
    expectBlocks(context, findings, accepted);

    // Any other first line is read, and that is all: the instance shows
    // what it showed before, its names still looked up.
    const char* const refused[] = {"drovel_start", "DROVEL_STARTED", "LAG_RATE 1.000000",
                                   "DROVEL_END",   "DROVEL_START\t", "X",
                                   "REFERENCE",    "DROVEL_STARTX 1"};
    for (const char* first : refused) {
        Rig rig(context.module);
        void* instance =
            requireInstance(linkedInstance(rig, linkingBlock("1.25", "5", kLagControl, kLeader)));
        const std::string before = picture(rig, instance);
        const Lines lines = {first, "LAG_RATE 9", "REFERENCE", "Other", "DROVEL_END"};
        const std::size_t reads = loadThrough(rig, instance, lines, {});
        const std::string what = "first line " + quoted(first);
        findings.same(what, "1 read", std::to_string(reads) + (reads == 1 ? " read" : " reads"));
        findings.same(what + ": the instance as before", before, picture(rig, instance));
    }
    return findings.outcome(
        "a first line that is DROVEL_START or a leading part of it (the empty line included) "
        "starts the block; any other is the one line read, and the instance shows its save, "
        "description and evaluation as before (" +
        std::to_string(accepted.size() + std::size(refused)) + " first lines)");
}

// Each line is loaded into an instance of its own and judged by the ELEMENT line of the save that
// follows, so both the conversion to a mask and the way back to text are covered.
Outcome elementValues(Context& context) {
    struct Case {
        const char* line;
        const char* saved;
    };
    // The fraction is dropped first and the rest taken modulo 65536: 70000 gives 70000 - 65536 =
    // 4464, -1 gives 65535, and -0.9 becomes 0 before the modulo. The same holds at the far end:
    // 9223372036854774784 is 2^63 - 1024 and leaves 65536 - 1024 = 64512, while its negative
    // leaves 1024. From 2^63 on the result is 0, whatever the low bits would have been.
    const std::vector<Case> cases = {
        {"ELEMENT 5.9", "ELEMENT 5.000000"},
        {"ELEMENT -1", "ELEMENT 65535.000000"},
        {"ELEMENT 65536", "ELEMENT 0.000000"},
        {"ELEMENT 70000", "ELEMENT 4464.000000"},
        {"ELEMENT 1e30", "ELEMENT 0.000000"},
        {"ELEMENT -0.9", "ELEMENT 0.000000"},
        {"ELEMENT 65535.99", "ELEMENT 65535.000000"},
        {"ELEMENT -65537", "ELEMENT 65535.000000"},
        {"ELEMENT 511.000000", "ELEMENT 511.000000"},
        // Bits above the nine channels stay, and are saved again.
        {"ELEMENT 65024", "ELEMENT 65024.000000"},
        {"ELEMENT 1.5e3", "ELEMENT 1500.000000"},
        // The largest doubles inside the 64-bit signed range and the first
        // outside it; 2^63 - 1 reads as 2^63.
        {"ELEMENT 9223372036854774784", "ELEMENT 64512.000000"},
        {"ELEMENT -9223372036854774784", "ELEMENT 1024.000000"},
        {"ELEMENT 9223372036854775808", "ELEMENT 0.000000"},
        {"ELEMENT 9223372036854775807", "ELEMENT 0.000000"},
        {"ELEMENT -9223372036854777856", "ELEMENT 0.000000"},
        {"ELEMENT 1e999", "ELEMENT 0.000000"},
        {"ELEMENT -1e999", "ELEMENT 0.000000"},
        {"ELEMENT abc", "ELEMENT 0.000000"},
        {"ELEMENT 1,5", "ELEMENT 1.000000"},
    };
    Findings findings;
    for (const Case& c : cases) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        // A mask of 4660 before, so that one kept shows.
        rig.load(instance, {"DROVEL_START", "ELEMENT 4660", "DROVEL_END"});
        // The second load works on the same instance, so a line that set nothing would leave 4660
        // in the save, where many cases expect 0.
        rig.load(instance, {"DROVEL_START", c.line, "DROVEL_END"});
        const Lines saved = rig.saveTexts(instance);
        // The mask is the third text of a save, after the start line and LAG_RATE. A shorter save
        // is reported whole, so that the index never runs past its end.
        findings.same(quoted(c.line), quoted(c.saved),
                      saved.size() > 2 ? quoted(saved[2]) : "the save " + listed(saved));
    }
    return findings.outcome(
        std::to_string(cases.size()) +
        " ELEMENT lines: the mask is the number truncated toward zero, modulo 65536; 0 for a "
        "number outside the 64-bit signed range or no number");
}

Outcome lagValues(Context& context) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string line;
        float lag;
    };
    const std::vector<Case> cases = {
        {"LAG_RATE -0.5", -0.5f},
        {"LAG_RATE 0.1", 0.1f},
        {"LAG_RATE 0.123457", 0.123457f},
        {"LAG_RATE 1e-1", 0.1f},
        {"LAG_RATE 0,5", 0.0f},
        {"LAG_RATE  1.5", 1.5f},
        {"LAG_RATE \t 3", 3.0f},
        {"LAG_RATE 0.5 9", 0.5f},
        {"LAG_RATE abc", 0.0f},
        {"LAG_RATE inf", 0.0f},
        {"LAG_RATE nan", 0.0f},
        {"LAG_RATE 0x10", 0.0f},
        {"LAG_RATE 1e-50", 0.0f},
        // Halfway between two floats goes to the even one; a double just
        // above halfway, up.
        {"LAG_RATE " + formatNumber(1.0 + 0x1p-24), 1.0f},
        {"LAG_RATE " + formatNumber(1.0 + 0x1p-24 + 0x1p-52), 1.0f + 0x1p-23f},
        // Halfway between two floats where the even one is above.
        {"LAG_RATE 1.000000178813934326171875", 1.0f + 0x1p-22f},
        // Texts exactly halfway between two doubles, read as the C library
        // reads them in the C locale: to the even double (1 + 2^-24 +
        // 2^-53 to 1 + 2^-24; 1 + 3 * 2^-24 - 2^-53 to 1 + 3 * 2^-24),
        // itself halfway between two floats, and so to the even float. A
        // reading that rounds the first tie up, or the second down, lands
        // past the float's halfway point.
        {"LAG_RATE 1.00000005960464488641292746251565404236316680908203125", 1.0f},
        {"LAG_RATE 1.00000017881393421514957253748434595763683319091796875", 1.0f + 0x1p-22f},
        // Just below half a step above the largest float, and just above.
        {"LAG_RATE 3.4028235e38", FLT_MAX},
        {"LAG_RATE 3.40282357e38", inf},
        {"LAG_RATE 1e39", inf},
        {"LAG_RATE -1e39", -inf},
        {"LAG_RATE 1e999", inf},
    };
    Findings findings;
    for (const Case& c : cases) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        rig.load(instance, followingLeader({c.line}));
        const LagProbe probe = probeLag(rig, instance, c.lag);
        findings.same(quoted(c.line), probe.expected, probe.got);
    }
    return findings.outcome(
        std::to_string(cases.size()) +
        " LAG_RATE lines: the lag is the number narrowed to the nearest float, overflow to an "
        "infinity included, as the lag time of the next evaluation shows to the bit");
}

// A host may run with the FPU rounding another way: the lag a block gives
// is the nearest float all the same.
Outcome lagInEveryRoundingMode(Context& context) {
    struct Mode {
        const char* name;
        int mode;
    };
    const Mode modes[] = {
        {"downward", FE_DOWNWARD}, {"upward", FE_UPWARD}, {"toward zero", FE_TOWARDZERO}};
    struct Case {
        const char* number;
        float lag; // the nearest float, ties to even
    };
    const std::vector<Case> cases = {
        {"0.3", 0.300000011920928955078125f},
        {"-0.3", -0.300000011920928955078125f},
        {"0.1", 0.100000001490116119384765625f},
        {"2.7", 2.7000000476837158203125f},
        {"-1.1", -1.10000002384185791015625f},
        {"3.4028235e38", FLT_MAX},
        {"4e38", std::numeric_limits<float>::infinity()},
    };
    Findings findings;
    for (const Mode& mode : modes) {
        for (const Case& c : cases) {
            Rig rig(context.module);
            void* instance = requireInstance(rig.create());
            {
                ScopedRoundingMode rounding;
                if (!rounding.set(mode.mode)) {
                    return skip("the lag loaded the same in each rounding mode",
                                std::string("this machine cannot round ") + mode.name);
                }
                rig.load(instance, followingLeader({std::string("LAG_RATE ") + c.number}));
            }
            const LagProbe probe = probeLag(rig, instance, c.lag);
            findings.same(std::string("LAG_RATE ") + c.number + " loaded rounding " + mode.name,
                          probe.expected, probe.got);
        }
    }
    return findings.outcome(std::to_string(cases.size()) +
                            " LAG_RATE lines loaded rounding downward, upward and toward zero: "
                            "each lag the nearest float, as in the default mode");
}

// Around the largest float and beyond it, both signs: a lag too large for
// a float is an infinity of its sign, which a save writes as 2^128 so that
// it reads back as the same infinity; never a NaN.
Outcome lagAtTheFloatRangeEdges(Context& context) {
    const float inf = std::numeric_limits<float>::infinity();
    // The largest float is 2^128 - 2^104, a whole number, so its "%f" text gives it exactly, with
    // six zeros after the point.
    const std::string maxText = "340282346638528859811704183484516925440.000000";
    // This is 2^128 in full, the text expected for each infinite lag, however large the number
    // that was loaded.
    const std::string infText = "340282366920938463463374607431768211456.000000";
    struct Case {
        std::string number;
        float lag;
        std::string saved; // the LAG_RATE line's number
    };
    std::vector<Case> cases;
    // The ten numbers are run once as they stand and once with a minus before the number, the lag
    // and the saved text, which makes twenty cases.
    for (const std::string sign : {"", "-"}) {
        const float s = sign.empty() ? 1.0f : -1.0f;
        // The step up to 2^128 begins at 2^128 - 2^103, halfway between the largest float and
        // 2^128. The third and fourth numbers are neighbouring doubles on either side of that
        // change. The larger ones must all give the same infinity and the same saved text: 1e39 is
        // saved as 2^128 and not as 1e39.
        const std::vector<Case> signed_ = {
            {"3.4028234663852886e38", s * FLT_MAX, maxText},
            {"3.4028235e38", s * FLT_MAX, maxText},
            // Just below halfway to 2^128, and the double at halfway: its
            // tie goes to the even neighbour, 2^128, an infinity.
            {"3.4028235677973362e38", s * FLT_MAX, maxText},
            {"3.4028235677973366e38", s * inf, infText},
            {"3.5e38", s * inf, infText},
            {"4e38", s * inf, infText},
            {"5e38", s * inf, infText},
            {"6.805647338418769e38", s * inf, infText}, // just below 2^129
            {"6.805647338418770e38", s * inf, infText},
            {"1e39", s * inf, infText},
        };
        for (const Case& c : signed_) {
            cases.push_back({sign + c.number, c.lag, sign + c.saved});
        }
    }
    Findings findings;
    for (const Case& c : cases) {
        Rig rig(context.module);
        void* instance = rig.create();
        // The second instance takes nothing but the text saved by the first, so a match proves
        // that the text alone carries the lag.
        void* again = rig.create();
        requireInstances({instance, again});
        const std::string line = "LAG_RATE " + c.number;
        rig.load(instance, followingLeader({line}));
        const LagProbe probe = probeLag(rig, instance, c.lag);
        findings.same(quoted(line) + ", loaded", probe.expected, probe.got);
        // The save is taken from the instance just probed, and its second text, after the start
        // line, is the LAG_RATE line.
        const std::vector<std::string> saved = rig.saveTexts(instance);
        findings.same(quoted(line) + ", saved", quoted("LAG_RATE " + c.saved),
                      saved.size() > 1 ? quoted(saved[1]) : "the save " + listed(saved));
        // The whole saved block is loaded, names included, so the second instance follows Leader
        // as well and can be probed the same way.
        rig.load(again, saved);
        // The lag expected is still the first one, not a value read from the text, so an infinity
        // that came back as the largest float would show.
        const LagProbe back = probeLag(rig, again, c.lag);
        findings.same(quoted(line) + ", saved and loaded again", back.expected, back.got);
    }
    return findings.outcome(std::to_string(cases.size()) +
                            " lags at and beyond the largest float, both signs: the largest "
                            "float up to halfway to 2^128, an infinity of the sign from there "
                            "on, saved as 2^128 and loaded back the same");
}

// The number forms a block may hold as the C library reads them in the C
// locale: white space skipped as isspace does there, and the number ending
// where its form does.
Outcome lagNumberForms(Context& context) {
    struct Case {
        std::string line;
        float lag;
    };
    // The number is the longest leading part that forms one. "1e2.5" is 1e2, hence 100, because an
    // exponent takes no decimal point, and in "2.5e" the e has no digits behind it and is left
    // out. "1..2" ends at the second point and gives 1. White space before the sign or the first
    // digit is skipped in any mixture.
    const std::vector<Case> cases = {
        {"LAG_RATE 1.2.5", 1.2f},     {"LAG_RATE 0.5.", 0.5f},    {"LAG_RATE .5.5", 0.5f},
        {"LAG_RATE 1..2", 1.0f},      {"LAG_RATE \f1.5", 1.5f},   {"LAG_RATE \v1.5", 1.5f},
        {"LAG_RATE \r1.5", 1.5f},     {"LAG_RATE \t1.5", 1.5f},   {"LAG_RATE  \f\v\r\t 2.5", 2.5f},
        {"LAG_RATE \n-0.75", -0.75f}, {"LAG_RATE 1e2.5", 100.0f}, {"LAG_RATE 2.5e", 2.5f},
    };
    Findings findings;
    for (const Case& c : cases) {
        std::string line;
        for (std::size_t i = 0; i < c.line.size(); ++i) {
            if (c.line[i] == '\\' && i + 1 < c.line.size()) {
                const char e = c.line[++i];
                line += e == 'f'   ? '\f'
                        : e == 'v' ? '\v'
                        : e == 'r' ? '\r'
                        : e == 't' ? '\t'
                                   : '\n';
            } else {
                line += c.line[i];
            }
        }
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        rig.load(instance, followingLeader({line}));
        const LagProbe probe = probeLag(rig, instance, c.lag);
        findings.same(quoted(line), probe.expected, probe.got);
    }
    return findings.outcome(
        std::to_string(cases.size()) +
        " LAG_RATE lines read as the C library reads them in the C locale: the number ends at a "
        "second decimal point, and form feed, vertical tab, carriage return, line feed, tab and "
        "blank before it are skipped");
}

Outcome exhaustedStreams(Context& context) {
    const char* const kept = nullptr;
    // clang-format off
    const std::vector<BlockCase> cases = {
        {"a block without its end line keeps what was read", {"DROVEL_START", "LAG_RATE 2", "ELEMENT 3", "REFERENCE", kLeader2}, "2.000000", "3.000000", kept, kLeader2, 6},
        {"CTRL as the last line: an empty name", {"DROVEL_START", "CTRL"}, "0.250000", "0.000000", "", kept, 4},
        {"REFERENCE as the last line: an empty name", {"DROVEL_START", "REFERENCE"}, "0.250000", "0.000000", kept, "", 4},
        // An empty first line starts the block, an empty second one ends it.
        {"no lines at all", {}, "0.250000", "0.000000", kept, kept, 2},
    };
    // clang-format on
    Findings findings;
    for (const LoadingHost& how : kLoadingHosts) {
        expectBlocks(context, findings, cases, how);
    }
    return findings.outcome(
        "a stream that runs out ends the block with what was read kept, from a host that "
        "delivers an empty line or nothing at all (" +
        std::to_string(cases.size()) + " blocks, 4 hosts)");
}

Outcome longLines(Context& context) {
    // "ELEMENT ", zeros, then "12345" in bytes 250 to 254 and more digits
    // from byte 255 on: only bytes before the buffer's last count.
    const std::string element = "ELEMENT " + std::string(242, '0') + "123456789";
    // 250 bytes of key, a blank, and digits that run past byte 255.
    const std::string longKey = std::string(250, 'K') + " 123456789";
    const char* const kept = nullptr;
    // clang-format off
    const std::vector<BlockCase> keyLines = {
        {"a number cut at byte 255", {"DROVEL_START", element, "DROVEL_END"}, "0.250000", "12345.000000", kept, kept, 3},
        {"a long key's number cut at byte 255, carried to a line without one", {"DROVEL_START", longKey, "ELEMENT", "DROVEL_END"}, "0.250000", "1234.000000", kept, kept, 4},
        {"a key of 300 bytes is one unknown line", {"DROVEL_START", std::string(300, 'L'), "LAG_RATE 2", "DROVEL_END"}, "2.000000", "0.000000", kept, kept, 4},
    };
    // clang-format on
    Findings findings;
    for (const LoadingHost& how : {kLoadingHosts[0], kLoadingHosts[2]}) {
        expectBlocks(context, findings, keyLines, how);
    }

    // A name line keeps what fits in the 255 bytes a host delivers; the
    // save after the load writes what was kept.
    for (const LoadingHost& how : kLoadingHosts) {
        for (std::size_t length : {31u, 32u, 40u, 254u, 255u, 256u, 300u}) {
            const std::string line = nameOfLength(length);
            const std::string kept255 = line.substr(0, kNameLimit);
            // clang-format off
            const std::vector<BlockCase> nameLines = {
                {"name lines", {"DROVEL_START", "CTRL", line, "REFERENCE", line, "DROVEL_END"}, "0.250000", "0.000000", kept255.c_str(), kept255.c_str(), 6},
            };
            // clang-format on
            expectBlocks(context, findings, nameLines, how);
        }
    }
    return findings.outcome(
        "every line one read of 256 bytes, of which 255 count whether the host cuts a long "
        "line or fills the buffer without a NUL: key lines (3) and name lines of 31 to 300 "
        "bytes (7), each kept to 255 bytes");
}

Outcome readsLineByLine(Context& context) {
    // An instance linked to other objects takes a saved block: eight reads,
    // nothing after the end line; saved before an evaluation, the block's
    // names unasked; evaluated, the objects of those names followed.
    Rig rig(context.module);
    // The instance starts out linked to Leader and the long-named object, neither of which the new
    // block names, so any reading of them later would mean that an old link had survived the load.
    void* instance =
        requireInstance(linkedInstance(rig, linkingBlock("0.25", "0", kLeader, kLongName)));
    const Lines block = linkingBlock("1.500000", "5.000000", kLagControl, kLeader2);
    // The two extra lines stand behind DROVEL_END. A load that read on would add their reads to
    // the trace, and the comparison with the eight lines of the block would fail.
    Lines delivered = block;
    delivered.emplace_back("DROVEL_START");
    delivered.emplace_back("LAG_RATE 9");
    // One read line is expected for each line of the block, in the same order, so the size, the
    // text and the number of the reads are compared at once.
    Lines reads;
    for (const std::string& line : block) {
        reads.push_back(readCall(line));
    }
    Findings findings;
    findings.same("loaded", listed(reads),
                  listed(callsDuring(rig, [&] { rig.load(instance, delivered); })));
    // Both names have an asked id of 0, which leaves saveCalls with the eight writes alone. An
    // itemName call here would mean that the load had kept an id from the earlier links.
    findings.same(
        "saved before an evaluation",
        listed(saveCalls("1.500000", "5.000000", {kLagControl, 0, {}}, {kLeader2, 0, {}})),
        listed(savedCalls(rig, instance)));
    // This is the first evaluation since the load, so it has to look up the new names before it
    // can read their objects.
    const Lines calls = callsDuring(rig, [&] { rig.evaluate(instance, 1.0); });
    // Reads are counted by item id, so the four objects are told apart by identity and not by
    // name.
    findings.same(
        "evaluated", "LagCtl read 1 time, Leader 2 3 times, the objects linked before 0 and 0",
        "LagCtl read " + std::to_string(readsOf(calls, rig.control)) + " time, Leader 2 " +
            std::to_string(readsOf(calls, rig.leader2)) + " times, the objects linked before " +
            std::to_string(readsOf(calls, rig.leader)) + " and " +
            std::to_string(readsOf(calls, rig.longName)));
    return findings.outcome("a saved block loaded in eight reads of 256 bytes, one a line and "
                            "none after its end line; its names saved as read until an "
                            "evaluation looks them up and follows their objects");
}

Outcome loadUnresolves(Context& context) {
    // A load makes the next evaluation look both stored names up again,
    // whether or not its block held a name line. Once the host has given the
    // names to other objects, the lookups find those.
    struct Case {
        const char* what;
        Lines block;
    };
    // The first two blocks hold no name line and the third repeats the stored names, so in none of
    // them does the text of a name change. Lookups after the load can therefore only come from the
    // load itself.
    const std::vector<Case> cases = {
        {"a block of no lines but its start and end", {"DROVEL_START", "DROVEL_END"}},
        {"a block with a lag line only", {"DROVEL_START", "LAG_RATE 0.25", "DROVEL_END"}},
        {"a block naming the same objects", linkingBlock("0.25", "0", kLagControl, kLeader)},
    };
    Findings findings;
    for (const Case& c : cases) {
        Rig rig(context.module);
        void* instance =
            requireInstance(linkedInstance(rig, linkingBlock("0.25", "0", kLagControl, kLeader)));
        // The linked objects give up their names before others take them, so no name is ever borne
        // by two objects at once and each lookup has a single match. Afterwards Leader 2's object
        // is called Leader and the long-named one LagCtl.
        rig.host.scene.rename(rig.control, "Old LagCtl");
        rig.host.scene.rename(rig.leader, "Old Leader");
        rig.host.scene.rename(rig.leader2, kLeader);
        rig.host.scene.rename(rig.longName, kLagControl);
        rig.load(instance, c.block);
        // Had the load kept the ids, the old objects would be read here, since they still exist
        // under their new names.
        const Lines calls = callsDuring(rig, [&] { rig.evaluate(instance, 1.0); });
        auto reads = [&](ItemId id) { return std::to_string(readsOf(calls, id)); };
        // The new objects must be read as often as the linked ones normally are, the old ones not
        // at all, and the two firstItem calls show one lookup for each name.
        findings.same(c.what,
                      "the new LagCtl read 1 time, the new Leader 3 times, the old ones 0 and 0 "
                      "(2 firstItem calls)",
                      "the new LagCtl read " + reads(rig.longName) + " time, the new Leader " +
                          reads(rig.leader2) + " times, the old ones " + reads(rig.control) +
                          " and " + reads(rig.leader) + " (" +
                          std::to_string(countOf(calls, "firstItem(")) + " firstItem calls)");
    }
    return findings.outcome("after a load, the next evaluation looks both stored names up "
                            "again and follows the objects that bear them now (" +
                            std::to_string(cases.size()) + " blocks)");
}

} // namespace

// Each row pairs a name and the rule it checks with the function that does so. The functions are
// local to this file, so a new check can be reached only through a row here.
std::vector<CheckRow> persistenceReadingChecks() {
    return {
        {"block-read-line-by-line",
         "A block is read one line per read of 256 bytes, and nothing after its end line.",
         readsLineByLine},
        {"start-line",
         "DROVEL_START or a leading part of it starts a block; any other first line is the only "
         "one read.",
         startLine},
        {"keyword-of-each-line",
         "Each line of a block is taken by the first keyword its key is the whole or a leading "
         "part of.",
         keywords},
        {"element-number-to-mask",
         "An ELEMENT number becomes the mask truncated toward zero, modulo 65536; 0 for no "
         "number.",
         elementValues},
        {"lag-number-to-nearest-float",
         "A LAG_RATE number becomes the nearest float, overflow an infinity.", lagValues},
        {"lag-in-every-rounding-mode",
         "A LAG_RATE number loads as its nearest float whatever rounding mode the host has set.",
         lagInEveryRoundingMode},
        {"lag-at-the-float-range-edges",
         "Lags around and beyond the largest float, both signs, load as the largest float or an "
         "infinity and save as text that reads back the same.",
         lagAtTheFloatRangeEdges},
        {"lag-number-forms",
         "A LAG_RATE number is read as the C library reads it in the C locale: it ends at a second "
         "decimal point, and leading white space of every kind is skipped.",
         lagNumberForms},
        {"exhausted-stream-ends-block",
         "A stream that runs out ends the block, keeping what was read.", exhaustedStreams},
        {"long-lines-cut-at-255-bytes",
         "Each line is one read of 256 bytes, 255 of them kept, whether the host cuts a long line "
         "or fills the buffer.",
         longLines},
        {"load-makes-names-looked-up",
         "After a load the next evaluation looks both stored names up again.", loadUnresolves},
    };
}

} // namespace drovel::checks
