// Random lifecycles: seeded sequences of create, copy, load (whole blocks,
// truncated ones and junk), save, describe, evaluate, the options panel (OK,
// Cancel, a panel that cannot be built) and destroy over up to eight
// instances, in any order a host may call them, with the host renaming
// objects in between. After every step each live instance is checked
// (names end inside their buffers, zero-filled behind the NUL; a lag that is
// a number, an infinite one included; a resolution flag of 0 or 1), the step's own effect is checked, and every
// save is loaded into a new instance and saved again, which must give the
// same lines. At the end everything is destroyed, and no byte of the
// module's is left on the heap: counted where the test host counts (Linux
// without sanitizers), asked of LeakSanitizer under the asan preset.
//
// Sequence k runs from seed S + k, where S is --seed=N (default 1), for
// k < --repeat=N (default 2000). A failure names its sequence's seed, the
// step and the steps before it; run that sequence alone with
//   --gtest_filter='Lifecycle.*' --seed=<its seed> --repeat=1
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/testhost/heap_watch.h"
#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"
#include "host/testhost/streams.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

constexpr std::size_t kMaxInstances = 8;
constexpr int kStepsPerSequence = 40;

const std::string kReferenceList = " MOTION  Reference Object ";
const std::string kLagControlList = " LAG ctrl";
const char* const kButtons[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};

// Names for the scene and for blocks. None is empty: an item whose name is
// empty is saved as an empty line, which a later save writes as "none" (the
// hostile-host table covers that); here every save must load back the same.
// Longer than any name line the host delivers: stored as its first 255 bytes.
constexpr char kLongName[] =
    "A name of three hundred bytes, longer than any line the host delivers. A na"
    "me of three hundred bytes, longer than any line the host delivers. A name o"
    "f three hundred bytes, longer than any line the host delivers. A name of th"
    "ree hundred bytes, longer than any line the host delivers. A name of three ";
static_assert(sizeof(kLongName) == 301);
const char* const kObjectNames[] = {"Leader", "LagCtl", "none", "Leader 2", "Leader",
                                    "A name of forty bytes, longer than 31.", "My Box 2",
                                    kLongName};
const char* const kBlockNames[] = {
    "Leader", "LagCtl", "none", "Leader 2", "Nobody", "", "DROVEL_END", "LAG_RATE 9",
    "A name of forty bytes, longer than 31.",
    "Sixty bytes of name, once more than a name line could hold.", kLongName};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Lag lines that a block may hold, and the lag each loads as.
struct LagText {
    const char* text;
    float lag;
};
const LagText kLagTexts[] = {
    {"0.250000", 0.25f},  {"1.500000", 1.5f},   {"-0.500000", -0.5f}, {"0.000000", 0.0f},
    {"12.125", 12.125f},  {"1e-1", 0.1f},       {"0,5", 0.0f},        {"abc", 0.0f},
    {"1e39", kInfinity},  {"-1e999", -kInfinity}, {"0.0000004", 4e-7f},
    {"340282366920938463463374607431768211456", kInfinity}};

// Values that the animator may type into the lag field. Not NaN: the panel
// stores a NaN as it is, the save writes it "nan", and that reads back as
// 0, so it would not survive a save and a load (a panel service that gives
// a NaN at all is the host's fault).
const double kTyped[] = {0.25, 1.5, -0.5, 1e-7, 2.0 / 3.0, 123456.789, 1e39, -1e300,
                         std::numeric_limits<double>::infinity()};

const char* const kJunkLines[] = {"D", "DROVEL", "DROVEL_S", "LAG", "LAG 2", "E 7", "ELEMENT -1",
                                  "ELEMENT 1e30", "C", "CTRL", "R", "REFERENCE", "", " 2.5",
                                  "LAG_RATE\t1", "lag_rate 3", "LAG_RATES 4", "X"};

Bytes bytesOf(const void* instance) {
    const auto* first = static_cast<const unsigned char*>(instance);
    return Bytes(first, first + sizeof(LagInstance));
}

// The record's bytes, padding included, as the module holds them; the
// expected state of a step starts from this and changes fields only.
LagInstance snapshot(const void* instance) {
    LagInstance copy;
    std::memcpy(&copy, instance, sizeof copy);
    return copy;
}

std::string cut(const std::string& name, std::size_t capacity) {
    return name.substr(0, std::min(name.size(), capacity - 1));
}

void setName(char* buffer, std::size_t capacity, const std::string& name) {
    std::memset(buffer, 0, capacity);
    std::memcpy(buffer, name.data(), std::min(name.size(), capacity - 1));
}

// The lag that the panel stores for a typed value: the nearest float, an
// infinity beyond the float range.
float lagFromField(double typed) {
    const double top = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103); // half an ulp on
    if (typed >= top) {
        return kInfinity;
    }
    if (typed <= -top) {
        return -kInfinity;
    }
    return static_cast<float>(typed);
}

class Lifecycle : public HandlerTest {
protected:
    Lifecycle() { host.trace.enabled = false; }

    // ---- One sequence

    // False when the sequence failed; its log then tells how.
    bool runSequence(unsigned seed) {
        random_ = seed * 2654435761u + 1;
        log_.clear();
        host.scene = host::Scene{};
        for (const char* name : kObjectNames) {
            const ItemId id = host.scene.addObject(name);
            host.scene.setKey(id, host::X, 0.0, id);
            host.scene.setKey(id, host::Z, 2.0, 0.25 * id);
            host.scene.setKey(id, host::SY, 1.0, 2.0);
        }
        follower_ = host.scene.addObject("Follower");
        panels_ = std::make_unique<host::HeadlessPanelService>(host);
        host::heap::reset();

        for (int step = 0; step < kStepsPerSequence && !HasFailure(); ++step) {
            takeStep();
            checkEveryInstance();
        }
        if (HasFailure()) {
            // Kept out of the log, which ends at the step that failed.
            for (void* instance : live_) {
                handler.destroy(instance);
            }
            live_.clear();
        }
        while (!live_.empty()) {
            destroy(live_.size() - 1);
        }
        if (!HasFailure() && counting_) {
            EXPECT_EQ(host::heap::moduleCalls().outstanding(), 0) << "the module's bytes are left";
        }
        panels_.reset();
        return !HasFailure();
    }

    void takeStep() {
        switch (below(12)) {
        case 0:
        case 1: create(); break;
        case 2: live_.empty() ? create() : destroy(below(live_.size())); break;
        case 3: copy(); break;
        case 4: loadBlock(); break;
        case 5: loadJunk(); break;
        case 6: save(); break;
        case 7: describe(); break;
        case 8:
        case 9: evaluate(); break;
        case 10: panel(); break;
        default: rename(); break;
        }
    }

    // ---- The steps

    void create() {
        if (live_.size() >= kMaxInstances) {
            return destroy(below(live_.size()));
        }
        const bool failing = counting_ && below(16) == 0;
        const int version = 1 + static_cast<int>(below(2));
        note("create, version " + std::to_string(version) + (failing ? ", memory failing" : ""));
        if (failing) {
            host::heap::failNextAllocations(1);
        }
        void* instance = handlerOf(version).create();
        if (failing) {
            EXPECT_EQ(instance, nullptr);
            handlerOf(version).destroy(instance);
            return;
        }
        ASSERT_NE(instance, nullptr);
        LagInstance defaults;
        std::memset(&defaults, 0, sizeof defaults);
        defaults.lagRate = 0.25f;
        EXPECT_EQ(bytesOf(instance), bytesOf(&defaults));
        live_.push_back(instance);
    }

    void destroy(std::size_t which) {
        note("destroy #" + std::to_string(which));
        handler.destroy(live_[which]);
        live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(which));
    }

    void copy() {
        if (live_.empty()) {
            return create();
        }
        const std::size_t from = below(live_.size()), to = below(live_.size());
        const int version = 1 + static_cast<int>(below(2));
        note("copy #" + std::to_string(from) + " onto #" + std::to_string(to) + ", version " +
             std::to_string(version));
        const Bytes source = bytesOf(live_[from]);
        EXPECT_EQ(handlerOf(version).copy(live_[from], live_[to]), nullptr);
        EXPECT_EQ(bytesOf(live_[to]), source);
    }

    // A block of the usual lines, some left out, perhaps cut short. Each
    // line comes with what it does to the instance, so that a block cut
    // short is expected to do what its remaining lines do.
    struct BlockLine {
        std::string text;
        std::function<void(LagInstance&)> effect;
    };

    void loadBlock() {
        if (live_.empty()) {
            return create();
        }
        const std::size_t which = below(live_.size());
        std::vector<BlockLine> block = {{"DROVEL_START", [](LagInstance&) {}}};
        if (below(4) != 0) {
            const LagText lag = kLagTexts[below(std::size(kLagTexts))];
            block.push_back({std::string("LAG_RATE ") + lag.text,
                             [lag](LagInstance& s) { s.lagRate = lag.lag; }});
        }
        if (below(4) != 0) {
            const auto mask = static_cast<std::uint16_t>(below(65536));
            block.push_back({"ELEMENT " + std::to_string(mask),
                             [mask](LagInstance& s) { s.elementMask = mask; }});
        }
        if (below(4) != 0) {
            // The key alone already gives an empty name: the stream may end
            // right after it.
            const std::string name = kBlockNames[below(std::size(kBlockNames))];
            block.push_back({"CTRL", [](LagInstance& s) {
                                 setName(s.ctrlName, kCtrlNameSize, "");
                                 s.ctrlId = 0;
                             }});
            block.push_back({name, [name](LagInstance& s) {
                                 setName(s.ctrlName, kCtrlNameSize,
                                         cut(name, kCtrlNameSize));
                             }});
        }
        if (below(4) != 0) {
            const std::string name = kBlockNames[below(std::size(kBlockNames))];
            block.push_back({"REFERENCE", [](LagInstance& s) {
                                 setName(s.referenceName, kReferenceNameSize, "");
                                 s.referenceId = 0;
                             }});
            block.push_back({name, [name](LagInstance& s) {
                                 setName(s.referenceName, kReferenceNameSize,
                                         cut(name, kReferenceNameSize));
                             }});
        }
        block.push_back({"DROVEL_END", [](LagInstance&) {}});
        if (below(3) == 0) {
            block.resize(1 + below(block.size() - 1));
        }

        LagInstance expected = snapshot(live_[which]);
        Lines lines;
        for (const BlockLine& line : block) {
            lines.push_back(line.text);
            line.effect(expected);
        }
        expected.namesResolved = 0;
        note("load into #" + std::to_string(which) + ": " + listed(lines));
        handler.loadLines(live_[which], lines);
        EXPECT_EQ(bytesOf(live_[which]), bytesOf(&expected));
    }

    void loadJunk() {
        if (live_.empty()) {
            return create();
        }
        const std::size_t which = below(live_.size());
        Lines lines;
        const bool startsABlock = below(2) == 0;
        lines.push_back(startsABlock ? "DROVEL_START" : "DROVEL_STARTED");
        for (std::uint32_t n = below(12); n > 0; --n) {
            lines.push_back(junkLine());
        }
        note("load junk into #" + std::to_string(which) + ": " + listed(lines));
        const Bytes before = bytesOf(live_[which]);
        handler.loadLines(live_[which], lines);
        if (startsABlock) {
            EXPECT_EQ(fields(live_[which]).namesResolved, 0);
        } else {
            EXPECT_EQ(bytesOf(live_[which]), before) << "no block, no change";
        }
    }

    std::string junkLine() {
        switch (below(4)) {
        case 0: return std::string(1 + below(400), static_cast<char>('A' + below(26)));
        case 1: {
            std::string bytes;
            for (std::uint32_t n = below(60); n > 0; --n) {
                bytes += static_cast<char>(below(256));
            }
            return bytes;
        }
        default: return kJunkLines[below(std::size(kJunkLines))];
        }
    }

    void save() {
        if (live_.empty()) {
            return create();
        }
        const std::size_t which = below(live_.size());
        note("save #" + std::to_string(which));
        LagInstance expected = snapshot(live_[which]);
        const std::string ctrlLine =
            expectedNameLine(expected.ctrlId, expected.ctrlName, kCtrlNameSize);
        const std::string referenceLine =
            expectedNameLine(expected.referenceId, expected.referenceName, kReferenceNameSize);
        const Lines lines = saveAndCheck(live_[which]);
        if (lines.size() == 8) {
            EXPECT_EQ(lines[2], "ELEMENT " + std::to_string(expected.elementMask) + ".000000");
            EXPECT_EQ(lines[4], ctrlLine);
            EXPECT_EQ(lines[6], referenceLine);
        }
        EXPECT_EQ(bytesOf(live_[which]), bytesOf(&expected)) << "only refreshed names change";
    }

    // A set id's name is the host's, refreshed into the instance; with no
    // id the stored name stays, resolved or not; "none" for no name.
    std::string expectedNameLine(ItemId id, char* field, std::size_t capacity) {
        if (id != 0) {
            const std::string name = cut(host.scene.find(id)->name, capacity);
            setName(field, capacity, name);
            return name;
        }
        return field[0] != '\0' ? field : "none";
    }

    void describe() {
        if (live_.empty()) {
            return create();
        }
        const std::size_t which = below(live_.size());
        note("describe #" + std::to_string(which));
        const Bytes before = bytesOf(live_[which]);
        const char* text = handler.describe(live_[which]);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(std::memchr(text, '\0', kDescriptionSize), nullptr);
        const std::string line = text;
        EXPECT_EQ(line.rfind("Drovel Points - Lag Rate: ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 6), " sec/m") << line;
        EXPECT_EQ(bytesOf(live_[which]), before);
    }

    void evaluate() {
        if (live_.empty()) {
            return create();
        }
        const std::size_t which = below(live_.size());
        const double times[] = {0.0, 0.5, 1.0, 2.5, -1.0, 10.0,
                                std::numeric_limits<double>::quiet_NaN()};
        const double t = times[below(std::size(times))];
        note("evaluate #" + std::to_string(which) + " at " + host::formatNumber(t));
        LagInstance expected = snapshot(live_[which]);
        if (expected.namesResolved == 0) {
            expected.ctrlId = firstObjectNamed(expected.ctrlName);
            expected.referenceId = firstObjectNamed(expected.referenceName);
            expected.namesResolved = 1;
        }
        const host::Motion motion = handler.evaluate(live_[which], follower_, t);
        EXPECT_EQ(bytesOf(live_[which]), bytesOf(&expected));
        if (expected.referenceId == 0) {
            EXPECT_TRUE(motion.wroteNothing());
        } else {
            EXPECT_TRUE(motion.position && motion.rotation && motion.scaling);
        }
    }

    void panel() {
        if (live_.empty()) {
            return create();
        }
        const std::size_t which = below(live_.size());
        LagInstance expected = snapshot(live_[which]);
        panels_->failCreatePanel = false;
        panels_->failAddControl = 0;
        host.missingServices.clear();
        std::string how;
        bool changes = false;
        switch (below(6)) {
        case 0:
            panels_->failCreatePanel = true;
            how = "that cannot be made";
            break;
        case 1:
            panels_->failAddControl = 1 + static_cast<int>(below(13));
            how = "whose control " + std::to_string(panels_->failAddControl) + " fails";
            break;
        case 2:
            host.missingServices.insert("LWPanelServices");
            how = "without the panel service";
            break;
        default:
            changes = below(4) != 0;
            how = scriptPanel(expected, changes);
            break;
        }
        note("panel on #" + std::to_string(which) + " " + how);
        const Bytes before = bytesOf(live_[which]);
        const int result = host::openOptionsPanel(module(), host, live_[which]);
        host.missingServices.clear();
        EXPECT_EQ(result, how.rfind("closed", 0) == 0 ? 0 : 2);
        EXPECT_EQ(bytesOf(live_[which]), changes ? bytesOf(&expected) : before);
    }

    // The animator's picks, typing and button changes, and OK or Cancel;
    // expected takes what OK stores.
    std::string scriptPanel(LagInstance& expected, bool ok) {
        host::AnimatorScript script;
        std::ostringstream how;
        for (const std::string& list : {kReferenceList, kLagControlList}) {
            if (below(2) == 0) {
                const ItemId item = below(3) == 0 ? 0 : 1 + below(std::size(kObjectNames));
                script.pick(list, item);
                (list == kReferenceList ? expected.referenceId : expected.ctrlId) = item;
                how << " picks " << item << " in " << host::quoted(list) << ",";
            }
        }
        if (below(2) == 0) {
            const double typed = kTyped[below(std::size(kTyped))];
            script.type("LAGRATE", typed);
            expected.lagRate = lagFromField(typed);
            how << " types " << host::formatNumber(typed) << ",";
        }
        // Each button's value, as the panel shows it and the animator leaves it.
        std::int32_t buttons[9];
        for (int k = 0; k < 9; ++k) {
            buttons[k] = (expected.elementMask >> k) & 1;
        }
        for (std::uint32_t n = below(4); n > 0; --n) {
            const std::uint32_t k = below(9);
            if (below(3) == 0) {
                buttons[k] = below(2) == 0 ? 256 : -1;
                script.setValue(kButtons[k], buttons[k]);
                how << " sets " << kButtons[k] << " to " << buttons[k] << ",";
            } else {
                buttons[k] = buttons[k] == 0 ? 1 : 0;
                script.toggle(kButtons[k]);
                how << " toggles " << kButtons[k] << ",";
            }
        }
        expected.elementMask = 0;
        for (int k = 0; k < 9; ++k) {
            if ((buttons[k] & 0xFF) != 0) {
                expected.elementMask = static_cast<std::uint16_t>(expected.elementMask | (1u << k));
            }
        }
        setName(expected.ctrlName, kCtrlNameSize, currentName(expected.ctrlId, kCtrlNameSize));
        setName(expected.referenceName, kReferenceNameSize,
                currentName(expected.referenceId, kReferenceNameSize));
        ok ? script.ok() : script.cancel();
        panels_->script = script;
        return std::string(ok ? "closed with OK:" : "closed with Cancel:") + how.str();
    }

    std::string currentName(ItemId id, std::size_t capacity) const {
        return id == 0 ? "" : cut(host.scene.find(id)->name, capacity);
    }

    void rename() {
        const ItemId id = 1 + below(std::size(kObjectNames));
        const std::string name = kObjectNames[below(std::size(kObjectNames))];
        note("host renames " + std::to_string(id) + " " + host::quoted(name));
        host.scene.rename(id, name);
    }

    // ---- What holds after every step

    Lines saveAndCheck(void* instance) {
        const std::vector<host::WrittenLine> written = handler.saveLines(instance);
        const Lines lines = host::LineSink::texts(written);
        EXPECT_EQ(lines.size(), 8u);
        if (lines.size() != 8) {
            return lines;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(written[i].length, static_cast<std::int32_t>(lines[i].size() + 1)) << i;
        }
        EXPECT_EQ(lines[0], "DROVEL_START");
        EXPECT_EQ(lines[3], "CTRL");
        EXPECT_EQ(lines[5], "REFERENCE");
        EXPECT_EQ(lines[7], "DROVEL_END");
        // Save, load, save: the same lines.
        void* again = handler.create();
        if (again != nullptr) {
            handler.loadLines(again, lines);
            EXPECT_EQ(host::LineSink::texts(handler.saveLines(again)), lines)
                << "a save loaded and saved again; first " << listed(lines);
            handler.destroy(again);
        }
        return lines;
    }

    void checkEveryInstance() {
        for (std::size_t i = 0; i < live_.size(); ++i) {
            const LagInstance& s = fields(live_[i]);
            checkName(s.referenceName, kReferenceNameSize, i);
            checkName(s.ctrlName, kCtrlNameSize, i);
            EXPECT_FALSE(std::isnan(s.lagRate)) << "#" << i;
            EXPECT_LE(s.namesResolved, 1) << "#" << i;
        }
        if (counting_) {
            EXPECT_EQ(host::heap::moduleCalls().outstanding(),
                      static_cast<std::ptrdiff_t>(live_.size()))
                << "one allocation per live instance";
        }
    }

    void checkName(const char* name, std::size_t capacity, std::size_t which) {
        const void* nul = std::memchr(name, '\0', capacity);
        ASSERT_NE(nul, nullptr) << "#" << which << ": no NUL inside the name";
        for (auto* p = static_cast<const char*>(nul); p < name + capacity; ++p) {
            ASSERT_EQ(*p, '\0') << "#" << which << ": a byte behind the NUL";
        }
    }

    // ---- Helpers

    ItemId firstObjectNamed(const char* name) const {
        for (const host::Item& item : host.scene.items()) {
            if (item.type == DROVEL_ITEM_TYPE_OBJECT && !item.nameIsNull && item.name == name) {
                return item.id;
            }
        }
        return 0;
    }

    const host::MotionHandler& handlerOf(int version) const {
        return version == 1 ? v1_ : handler;
    }

    // xorshift32: the same numbers on every build.
    std::uint32_t below(std::size_t bound) {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        return static_cast<std::uint32_t>(random_ % bound);
    }

    // The lines in quotes; a long one as its start and its length.
    static std::string listed(const Lines& lines) {
        std::string text = "[";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            text += (i == 0 ? "" : ", ") + host::quoted(line.substr(0, 40));
            if (line.size() > 40) {
                text += "... (" + std::to_string(line.size()) + " bytes)";
            }
        }
        return text + "]";
    }

    void note(const std::string& step) { log_.push_back(step); }

public:
    std::string log() const {
        std::string text;
        for (std::size_t i = 0; i < log_.size(); ++i) {
            text += "  " + std::to_string(i + 1) + ". " + log_[i] + "\n";
        }
        return text;
    }

private:
    host::MotionHandler v1_{module(), host, 1};
    const bool counting_ = host::heap::counting();
    std::unique_ptr<host::HeadlessPanelService> panels_;
    std::vector<void*> live_;
    ItemId follower_ = 0;
    std::uint32_t random_ = 1;
    std::vector<std::string> log_;
};

TEST_F(Lifecycle, RandomSequencesKeepEveryInvariant) {
    const unsigned first = lifecycleSeed();
    for (int k = 0; k < lifecycleRepeat(); ++k) {
        const unsigned seed = first + static_cast<unsigned>(k);
        if (!runSequence(seed)) {
            ADD_FAILURE() << "sequence of seed " << seed << " failed at its last step:\n"
                          << log() << "run it alone with --gtest_filter='Lifecycle.*' --seed="
                          << seed << " --repeat=1";
            return;
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaked bytes";
#endif
}

} // namespace
} // namespace drovel::test
