// Random lifecycles: seeded sequences of create, copy, load (whole blocks,
// blocks cut short, junk), save, describe, evaluate, the options panel
// (closed with OK or Cancel, or unable to be built) and destroy over many
// instances, through both interface versions, in any order a host may call
// them, with the host renaming objects in between.
//
// The check holds a model of each instance: the settings the host gave it
// and the objects its names stand for. Every save, description and
// evaluation is held against the model call by call (the item walk of a
// name lookup, the times of itemParam, the vectors of setParam, each write
// and its length), every save is loaded into a new instance and saved again,
// which must give the same lines, and every live instance is described after
// every operation. Where the host counts heap calls, the module holds one
// allocation per live instance after every operation and none at the end.
//
// Lifecycle k draws its own seed from the check's generator, so the run's
// seed (--seed) repeats every lifecycle exactly; a failure names the
// lifecycle, its seed, the operation and the operations before it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "host/checks/check_kit.h"
#include "host/checks/panel_roles.h"
#include "host/checks/persistence_kit.h"
#include "host/testhost/heap_watch.h"
#include "host/testhost/panel_opening.h"

namespace drovel::checks {

// In lifecycle_long_use_checks.cpp.
std::vector<CheckRow> lifecycleLongUseChecks();

using namespace drovel::testhost;

namespace {

constexpr int kOperations = 40;
constexpr std::size_t kMostInstances = 8;
// Every eighth lifecycle is a long one that keeps many instances alive.
constexpr int kLongOperations = 300;
constexpr std::size_t kLongMostInstances = 64;
// Operations told when a lifecycle fails: the last ones, up to the failure.
constexpr std::size_t kOperationsTold = 25;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Longer than any line a host delivers: stored as its first 255 bytes.
const std::string kName300 = [] {
    std::string name;
    while (name.size() < 300) {
        name += "A name of three hundred bytes, longer than any line. ";
    }
    return name.substr(0, 300);
}();
const std::string kForty = "A name of forty bytes, longer than 31.";

// Added to the rig's scene: a second object named Leader, one named "none"
// and names with blanks or longer than a name holds.
const std::vector<std::string> kMoreObjects = {kLeader, "none", kForty, "My Box 2", kName300};
// What the host renames objects to; never empty, so that every save loads
// back to the same lines.
const std::vector<std::string> kNewNames = {kLeader,    kLagControl, "none",    kLeader2,  kForty,
                                            "My Box 2", kName300,    kLongName, "Follower"};
// What blocks name, found in the scene or not.
const std::vector<std::string> kBlockNames = {
    kLeader,      kLagControl,
    "none",       kLeader2,
    "Nobody",     "",
    "DROVEL_END", "LAG_RATE 9",
    kForty,       "Sixty bytes of name, once more than a name line could hold.",
    kName300,     kLongName,
    "Follower",   "leader"};

// A line of a block as the host delivers it, and the number that the C
// library's decimal conversion reads from its text after the first blank
// (unused for a line without one).
struct Line {
    std::string text;
    double value = 0.0;
};

const std::vector<Line> kLagNumbers = {{"0.250000", 0.25},
                                       {"1.500000", 1.5},
                                       {"-0.500000", -0.5},
                                       {"0.000000", 0.0},
                                       {"12.125", 12.125},
                                       {"1e-1", 0.1},
                                       {"0,5", 0.0},
                                       {"abc", 0.0},
                                       {"1e39", 1e39},
                                       {"-1e999", -kInfinity},
                                       {"0.0000004", 4e-7},
                                       {"-0.0000004", -4e-7},
                                       {"123456.789", 123456.789},
                                       {"340282366920938463463374607431768211456", 0x1p128}};

// First lines of a junk load: a leading part of the start keyword starts a
// block, anything else is one line read and nothing changed.
const std::vector<Line> kJunkFirstLines = {{"DROVEL_START"},
                                           {"DROVEL"},
                                           {"D"},
                                           {""},
                                           {" DROVEL_START", 0.0},
                                           {"DROVEL_STARTED"},
                                           {"drovel_start"},
                                           {"LAG_RATE 1.000000", 1.0},
                                           {"XDROVEL_START"}};

// Lines inside a junk block: abbreviated and misspelt keys, keys without a
// number (which take the number of the block's last line with a blank),
// numbers the conversion reads in part or not at all.
const std::vector<Line> kJunkLines = {{"D"},
                                      {"DROVEL"},
                                      {"DROVEL_E"},
                                      {"DROVEL_S"},
                                      {"LAG"},
                                      {"LAG 2", 2.0},
                                      {"E 7", 7.0},
                                      {"ELEMENT -1", -1.0},
                                      {"ELEMENT 1e30", 1e30},
                                      {"ELEMENT 5.9", 5.9},
                                      {"ELEMENT 70000", 70000.0},
                                      {"E 65536", 65536.0},
                                      {"ELEMENT"},
                                      {"LAG_RATE"},
                                      {"C"},
                                      {"CTRL"},
                                      {"R"},
                                      {"REFERENCE"},
                                      {""},
                                      {" 2.5", 2.5},
                                      {"LAG_RATE\t1"},
                                      {"lag_rate 3", 3.0},
                                      {"LAG_RATES 4", 4.0},
                                      {"X"},
                                      {"LAG_RATE 1e39", 1e39},
                                      {"LAG_RATE inf", 0.0},
                                      {"LAG_RATE nan", 0.0},
                                      {"LAG_RATE 0x10", 0.0},
                                      {"LAG_RATE 0,5", 0.0},
                                      {"LAG_RATE  1.5", 1.5},
                                      {"LAG_RATE -2.5e-1 9", -0.25},
                                      {"LAG_RATE .5", 0.5},
                                      {"LAG_RATE +3", 3.0},
                                      {"LAG_RATE 1e", 1.0},
                                      {"LAG_RATE -", 0.0}};

// What the animator may type into the lag field. Not NaN: the panel keeps
// a NaN as it is, and a save's "nan" does not read back as a NaN.
const std::vector<double> kTyped = {0.25,       1.5,  -0.5,   1e-7,     2.0 / 3.0,
                                    123456.789, 1e39, -1e300, kInfinity};

const std::vector<double> kTimes = {
    0.0, 0.5, 1.0, 2.5, -1.0, 10.0, std::numeric_limits<double>::quiet_NaN()};

// ---- The settings, as the documented block reading and writing have them

// The text as the module receives it: up to its NUL, at most 255 bytes.
std::string delivered(const std::string& text) {
    return text.substr(0, std::min(text.find('\0'), kNameLimit));
}

// The lag a number gives: the nearest float, an infinity beyond their range.
float storedLag(double value) {
    const double top = static_cast<double>(FLT_MAX) + 0x1p103; // half an ulp above
    if (value >= top) return std::numeric_limits<float>::infinity();
    if (value <= -top) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The mask a number gives: truncated toward zero, modulo 65536; 0 outside
// the 64-bit range.
std::uint16_t maskOf(double value) {
    if (!(value >= -0x1p63 && value < 0x1p63)) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// A key read from a block matches a keyword it equals or begins.
bool leadingPart(const std::string& key, const std::string& keyword) {
    return keyword.compare(0, key.size(), key) == 0 && key.size() <= keyword.size();
}

// An instance as the host has set it up: its settings, and the objects its
// names were last found or picked as.
struct Model {
    float lag = 0.25f;
    std::uint16_t mask = 0;
    std::string ctrlName, referenceName; // at most 255 bytes
    ItemId ctrlId = 0, referenceId = 0;
    bool resolved = false; // the names looked up since create or the last load
};

// What loading these lines does to the model; gives the reads it takes (an
// exhausted stream delivers empty lines).
std::size_t readBlock(Model& model, const std::vector<Line>& lines) {
    std::size_t reads = 0;
    double value = 0.0; // kept from line to line, as the module keeps it
    auto next = [&]() {
        return delivered(reads < lines.size() ? lines[reads++].text : (++reads, ""));
    };
    auto keyOf = [&](std::size_t index) {
        const std::string text = next();
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos) return text;
        value = lines[index].value;
        return text.substr(0, blank);
    };
    if (!leadingPart(keyOf(0), "DROVEL_START")) return reads;
    for (;;) {
        const std::string key = keyOf(reads);
        if (leadingPart(key, "DROVEL_END")) break;
        if (leadingPart(key, "LAG_RATE")) {
            model.lag = storedLag(value);
        } else if (leadingPart(key, "ELEMENT")) {
            model.mask = maskOf(value);
        } else if (leadingPart(key, "CTRL")) {
            model.ctrlName = next();
            model.ctrlId = 0;
        } else if (leadingPart(key, "REFERENCE")) {
            model.referenceName = next();
            model.referenceId = 0;
        }
    }
    model.resolved = false;
    return reads;
}

// A model for a report: "lag 0.25, mask 5, lag control \"LagCtl\" (object
// 4), reference \"Leader\", looked up".
std::string told(const Model& model) {
    auto name = [](const std::string& text, ItemId id) {
        return quoted(text.substr(0, 40)) + (text.size() > 40 ? "..." : "") +
               (id != 0 ? " (object " + std::to_string(id) + ")" : "");
    };
    return "lag " + formatNumber(model.lag) + ", mask " + std::to_string(model.mask) +
           ", lag control " + name(model.ctrlName, model.ctrlId) + ", reference " +
           name(model.referenceName, model.referenceId) +
           (model.resolved ? ", looked up" : ", to be looked up");
}

struct Tally {
    int lifecycles = 0, operations = 0, saves = 0, evaluations = 0, panels = 0;
};

struct Live {
    void* instance;
    int number; // in the order of creation, for the report
    Model model;
};

struct Failure {
    std::string expected, got;
};

class Lifecycle {
public:
    Lifecycle(const ModuleLibrary& module, std::uint32_t seed, int operations,
              std::size_t mostInstances, Tally& tally)
        : module_(module), rig_(module), version1_(module, rig_.host, 1), panels_(rig_.host),
          random_(seed), operations_(operations), mostInstances_(mostInstances),
          counting_(heap::counting()), tally_(tally) {
        for (const std::string& name : kMoreObjects) {
            const ItemId id = rig_.host.scene.addObject(name);
            rig_.host.scene.setKey(id, X, 0.0, id);
            rig_.host.scene.setKey(id, Z, 2.0, 0.25 * id);
            rig_.host.scene.setKey(id, SY, 1.0, 2.0);
        }
        heap::reset();
    }

    std::optional<Failure> run() {
        ++tally_.lifecycles;
        for (step_ = 1; step_ <= operations_ && !failure_; ++step_) {
            ++tally_.operations;
            operate();
            if (!failure_) afterEveryOperation();
        }
        if (failure_) return failure_;
        // The end: every instance saved once more, then destroyed.
        note("save and destroy every instance");
        for (Live& live : live_) {
            if (!failure_) save(live);
        }
        while (!live_.empty() && !failure_) {
            destroyAt(live_.size() - 1);
        }
        if (!failure_ && counting_ && heap::moduleCalls().outstanding() != 0) {
            failAt("no allocation of the module's left once every instance is destroyed",
                   std::to_string(heap::moduleCalls().outstanding()) + " left");
        }
        return failure_;
    }

    // The operations up to the failing one, the last of them in full.
    std::string operationsTold() const {
        std::string text;
        const std::size_t first = log_.size() > kOperationsTold ? log_.size() - kOperationsTold : 0;
        if (first > 0) text += "(operations 1 to " + std::to_string(first) + " left out) ";
        for (std::size_t i = first; i < log_.size(); ++i) {
            text += std::to_string(i + 1) + ". " + log_[i] + (i + 1 < log_.size() ? "; " : "");
        }
        return text;
    }

private:
    std::uint32_t below(std::size_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(
            0, static_cast<std::uint32_t>(bound - 1))(random_);
    }
    bool oneIn(std::size_t n) { return below(n) == 0; }
    int anyVersion() { return 1 + static_cast<int>(below(2)); }
    const MotionHandler& handler(int version) const {
        return version == 1 ? version1_ : rig_.handler;
    }
    Live& anyLive() { return live_[below(live_.size())]; }
    static std::string named(const Live& live) { return "#" + std::to_string(live.number); }
    static std::string ofVersion(int version) {
        return " (version " + std::to_string(version) + ")";
    }

    void note(std::string operation) { log_.push_back(std::move(operation)); }
    void failAt(const std::string& expected, const std::string& got) {
        if (!failure_) {
            failure_ = Failure{"operation " + std::to_string(log_.size()) + " (" + log_.back() +
                                   "): " + expected,
                               got};
        }
    }

    void operate() {
        if (live_.empty()) return create();
        switch (below(12)) {
        case 0:
        case 1: return create();
        case 2: return destroyAt(below(live_.size()));
        case 3: return copy();
        case 4: return loadBlock();
        case 5: return loadJunk();
        case 6: return saveAny();
        case 7: return describeAny();
        case 8:
        case 9: return evaluate();
        case 10: return panel();
        default: return rename();
        }
    }

    // ---- What holds after every operation

    void afterEveryOperation() {
        for (const Live& live : live_) {
            checkDescription(live);
            if (failure_) return;
        }
        if (counting_ &&
            heap::moduleCalls().outstanding() != static_cast<std::ptrdiff_t>(live_.size())) {
            failAt("one allocation of the module's per live instance: " +
                       std::to_string(live_.size()),
                   std::to_string(heap::moduleCalls().outstanding()) + " outstanding");
        }
    }

    void checkDescription(const Live& live) {
        const char* text = rig_.handler.describe(live.instance);
        if (!std::isinf(live.model.lag)) {
            const std::string expected = describing(live.model.lag);
            if (text == nullptr || expected != text) {
                failAt("the description of " + named(live) + ": " + quoted(expected), quoted(text));
            }
            return;
        }
        // An infinite lag's text is the C library's own.
        const std::string prefix = "Drovel Points - Lag Rate: ", suffix = " sec/m";
        const std::string line = text == nullptr ? "" : text;
        if (text == nullptr || line.rfind(prefix, 0) != 0 || line.size() < suffix.size() ||
            line.size() > 79 ||
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
            failAt("the description of " + named(live) + ", whose lag is infinite: \"" + prefix +
                       "...\" with the lag's text, ending \"" + suffix + "\", at most 79 bytes",
                   quoted(text));
        }
    }

    // ---- The operations

    void create() {
        if (live_.size() >= mostInstances_) return destroyAt(below(live_.size()));
        const int version = anyVersion();
        const bool failing = counting_ && oneIn(16);
        note("create" + ofVersion(version) + (failing ? ", its allocation made to fail" : ""));
        if (failing) heap::failNextAllocations(1);
        void* instance = handler(version).create();
        heap::failNextAllocations(0);
        if (instance != nullptr) rig_.instances.push_back(instance); // destroyed with the rig
        if (failing) {
            if (instance != nullptr) {
                return failAt("null when the record's allocation fails", "an instance");
            }
            handler(version).destroy(nullptr); // as a host passes on what it got
            return;
        }
        if (instance == nullptr) return failAt("an instance", "null");
        live_.push_back(Live{instance, ++created_, Model{}});
        if (oneIn(2)) save(live_.back());
    }

    void destroyAt(std::size_t index) {
        const int version = anyVersion();
        note("destroy " + named(live_[index]) + ofVersion(version));
        void* instance = live_[index].instance;
        std::erase(rig_.instances, instance);
        live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(index));
        handler(version).destroy(instance);
    }

    void copy() {
        Live& source = anyLive();
        Live& destination = anyLive(); // now and then the source itself
        const int version = anyVersion();
        note("copy " + named(source) + " onto " + named(destination) + ofVersion(version));
        const char* error = handler(version).copy(source.instance, destination.instance);
        if (error != nullptr) return failAt("null (no error)", quoted(error));
        destination.model = source.model;
        if (oneIn(2)) save(destination);
    }

    // A block of the usual lines, some left out, now and then cut short.
    void loadBlock() {
        std::vector<Line> lines = {{"DROVEL_START"}};
        if (!oneIn(4)) {
            const Line& lag = pick(random_, kLagNumbers);
            lines.push_back({"LAG_RATE " + lag.text, lag.value});
        }
        if (!oneIn(4)) {
            const std::uint32_t mask = below(65536);
            lines.push_back({"ELEMENT " + std::to_string(mask), static_cast<double>(mask)});
        }
        for (const char* key : {"CTRL", "REFERENCE"}) {
            if (!oneIn(4)) {
                lines.push_back({key});
                lines.push_back({pick(random_, kBlockNames)});
            }
        }
        lines.push_back({"DROVEL_END"});
        if (oneIn(3)) lines.resize(1 + below(lines.size() - 1));
        load(lines, "load");
    }

    void loadJunk() {
        std::vector<Line> lines = {pick(random_, kJunkFirstLines)};
        for (std::uint32_t n = below(12); n > 0; --n) {
            lines.push_back(junkLine());
        }
        load(lines, "load junk");
    }

    // Junk without a blank, unless it comes from the table: a run of one
    // letter, longer than a line at times, or any bytes, NUL included.
    Line junkLine() {
        switch (below(4)) {
        case 0: return {std::string(1 + below(400), static_cast<char>('A' + below(26)))};
        case 1: {
            std::string bytes;
            for (std::uint32_t n = below(60); n > 0; --n) {
                const auto byte = static_cast<char>(below(255));
                bytes += byte == ' ' ? '\x7F' : byte;
            }
            return {bytes};
        }
        default: return pick(random_, kJunkLines);
        }
    }

    void load(const std::vector<Line>& lines, const std::string& what) {
        Live& live = anyLive();
        const int version = anyVersion();
        std::vector<std::string> texts;
        for (const Line& line : lines)
            texts.push_back(line.text);
        note(what + " into " + named(live) + ofVersion(version) + ": " + shortListed(texts));
        const std::size_t reads = readBlock(live.model, lines);
        LineSource source(rig_.host.trace, texts);
        const char* error = handler(version).load(live.instance, source.stream());
        if (error != nullptr) return failAt("null (no error)", quoted(error));
        if (source.reads() != reads) {
            // A key that begins a keyword stands for it; an exhausted
            // stream gives empty lines, whose empty key ends the block.
            return failAt(std::to_string(reads) + " reads of the block's lines",
                          std::to_string(source.reads()) + " reads");
        }
        if (oneIn(2)) save(live);
    }

    // ---- Saves: the lines, and the names they refresh

    // A name line, asking the host for the current name of an object held;
    // the name so refreshed is the one kept.
    NameLine nameLine(ItemId id, std::string& name) {
        if (id == 0) return {name.empty() ? "none" : name, 0, {}};
        const char* current = rig_.host.scene.nameOf(id);
        name = delivered(current == nullptr ? "" : current);
        return {name, id, quoted(current)};
    }

    std::vector<std::string> expectedSave(Model& model) {
        return saveCalls(savedLag(model.lag), fixed6(model.mask),
                         nameLine(model.ctrlId, model.ctrlName),
                         nameLine(model.referenceId, model.referenceName));
    }

    void saveAny() {
        Live& live = anyLive();
        note("save " + named(live));
        save(live);
    }

    // Also the look at an instance after the operations that change it.
    void save(Live& live) {
        ++tally_.saves;
        const int version = anyVersion();
        const std::string before = told(live.model);
        const std::vector<std::string> expected = expectedSave(live.model);
        rig_.host.trace.clear();
        rig_.host.trace.enabled = true;
        LineSink sink(rig_.host.trace);
        const char* error = handler(version).save(live.instance, sink.stream());
        rig_.host.trace.enabled = false;
        if (error != nullptr) {
            return failAt("the save of " + named(live) + " gives null", quoted(error));
        }
        if (const auto parting = whereCallsPart(expected, rig_.host.trace.lines())) {
            return failAt("the save of " + named(live) + ofVersion(version) + ", set to " + before +
                              ": " + joined(expected) + "; " + parting->expected,
                          parting->got);
        }
        // What a save writes, a new instance loads and saves again the same.
        const std::vector<std::string> lines = sink.lines();
        void* again = rig_.handler.create();
        if (again == nullptr) return failAt("an instance", "null");
        rig_.handler.loadLines(again, lines);
        const std::vector<std::string> resaved = LineSink::texts(rig_.handler.saveLines(again));
        rig_.handler.destroy(again);
        if (resaved != lines) {
            failAt("the save of " + named(live) +
                       " loaded into a new instance and saved again, the same " + listed(lines),
                   listed(resaved));
        }
    }

    void describeAny() {
        Live& live = anyLive();
        note("describe " + named(live));
        checkDescription(live);
    }

    // ---- Evaluations: the name lookups, then the motion

    std::string itemParamCall(ItemId id, int code, double time) const {
        return "itemParam(" + std::to_string(id) + ", " + std::to_string(code) + ", " +
               formatNumber(time) + ")";
    }

    // The first object in the host's list with that name, and the walk to it.
    ItemId lookUp(const std::string& name, std::vector<std::string>& calls) const {
        const Scene& scene = rig_.host.scene;
        ItemId id = scene.firstOfType(DROVEL_ITEM_TYPE_OBJECT);
        calls.push_back("firstItem(0, 0) -> " + std::to_string(id));
        while (id != 0) {
            const char* current = scene.nameOf(id);
            calls.push_back(nameCall(id, quoted(current)));
            if (current != nullptr && name == current) return id;
            const ItemId next = scene.nextOfType(id);
            calls.push_back("nextItem(" + std::to_string(id) + ") -> " + std::to_string(next));
            id = next;
        }
        return 0;
    }

    std::vector<std::string> expectedEvaluation(Model& model, double t) {
        std::vector<std::string> calls;
        if (!model.resolved) {
            model.ctrlId = lookUp(model.ctrlName, calls);
            model.referenceId = lookUp(model.referenceName, calls);
            model.resolved = true;
        }
        if (model.referenceId == 0) return calls;
        double at = 0.0;
        if (model.ctrlId != 0) {
            calls.push_back(itemParamCall(model.ctrlId, DROVEL_PARAM_POSITION, t));
            at = t - rig_.host.itemMotion(model.ctrlId, DROVEL_PARAM_POSITION, t)[2];
        } else {
            at = t - static_cast<double>(model.lag);
        }
        if (!(at >= 0.0)) at = 0.0;
        Vec3 own[3], out[3];
        for (int group = 0; group < 3; ++group) {
            const int code = paramCodeOfGroup(group);
            own[group] = rig_.host.ownMotion(rig_.follower, code, t);
            calls.push_back("getParam(" + std::to_string(code) + ", " + formatNumber(t) + ")");
        }
        for (int code : {DROVEL_PARAM_ROTATION, DROVEL_PARAM_SCALING, DROVEL_PARAM_POSITION}) {
            out[groupOfParamCode(code)] = rig_.host.itemMotion(model.referenceId, code, at);
            calls.push_back(itemParamCall(model.referenceId, code, at));
        }
        for (int channel = 0; channel < 9; ++channel) {
            if ((model.mask >> channel & 1u) != 0) {
                out[channel / 3][channel % 3] = own[channel / 3][channel % 3];
            }
        }
        for (int group = 0; group < 3; ++group) {
            calls.push_back("setParam(" + std::to_string(paramCodeOfGroup(group)) + ", " +
                            formatVector(out[group]) + ")");
        }
        return calls;
    }

    void evaluate() {
        ++tally_.evaluations;
        Live& live = anyLive();
        const double t = pick(random_, kTimes);
        const int version = anyVersion();
        note("evaluate " + named(live) + " at " + formatNumber(t) + ofVersion(version));
        const std::string before = told(live.model);
        const std::vector<std::string> expected = expectedEvaluation(live.model, t);
        rig_.host.trace.clear();
        rig_.host.trace.enabled = true;
        handler(version).evaluate(live.instance, rig_.follower, t);
        rig_.host.trace.enabled = false;
        if (const auto parting = whereCallsPart(expected, rig_.host.trace.lines())) {
            failAt("the host calls of an instance set to " + before + ": " + parting->expected,
                   parting->got);
        }
    }

    // ---- The options panel

    struct PanelEdits {
        std::optional<ItemId> reference, ctrl;
        std::optional<double> typed;
        // Each button's value as the animator leaves it; a button starts
        // as the panel shows the mask.
        std::int32_t buttons[9] = {};
        std::vector<std::pair<int, std::optional<std::int32_t>>> changes; // nullopt: toggled
    };

    void panel() {
        ++tally_.panels;
        Live& live = anyLive();
        panels_.failCreatePanel = false;
        panels_.failAddControl = 0;
        rig_.host.missingServices.clear();
        std::string how;
        bool opens = false, ok = false;
        PanelEdits edits;
        switch (below(6)) {
        case 0:
            panels_.failCreatePanel = true;
            how = "that cannot be made";
            break;
        case 1:
            panels_.failAddControl = 1 + static_cast<int>(below(13));
            how = "whose control " + std::to_string(panels_.failAddControl) + " cannot be made";
            break;
        case 2:
            rig_.host.missingServices.insert(DROVEL_SERVICE_PANELS);
            how = "without the panel service";
            break;
        default:
            opens = true;
            ok = !oneIn(4);
            how = scriptPanel(live.model, edits, ok);
            break;
        }
        note("panel of " + named(live) + " " + how);
        const std::size_t boxes = rig_.host.errors.size();
        const int result = openOptionsPanel(module_, rig_.host, live.instance);
        rig_.host.missingServices.clear();
        panels_.failCreatePanel = false;
        panels_.failAddControl = 0;
        if (missingControls_) {
            return failAt("two list controls, a float control and nine buttons on the panel",
                          "fewer");
        }
        const std::size_t shown = rig_.host.errors.size() - boxes;
        const std::string expected = opens ? "result 0, no error box" : "result 2, one error box";
        const std::string got = "result " + std::to_string(result) + ", " +
                                (shown == 0   ? "no error box"
                                 : shown == 1 ? "one error box"
                                              : std::to_string(shown) + " error boxes");
        if (got != expected) return failAt(expected, got);
        if (ok) {
            storeEdits(live.model, edits);
        }
        if (oneIn(2)) save(live);
    }

    // The animator's picks, typing and buttons, played while the panel is
    // open; tells them for the report.
    std::string scriptPanel(const Model& model, PanelEdits& edits, bool ok) {
        std::string how = ok ? "closed with OK:" : "closed with Cancel:";
        const std::size_t objects = rig_.host.scene.items().size();
        if (oneIn(2)) {
            edits.reference = oneIn(3) ? 0 : 1 + below(objects);
            how += " reference " + std::to_string(*edits.reference) + ",";
        }
        if (oneIn(2)) {
            edits.ctrl = oneIn(3) ? 0 : 1 + below(objects);
            how += " lag control " + std::to_string(*edits.ctrl) + ",";
        }
        if (oneIn(2)) {
            edits.typed = pick(random_, kTyped);
            how += " lag typed " + formatNumber(*edits.typed) + ",";
        }
        for (int k = 0; k < 9; ++k) {
            edits.buttons[k] = (model.mask >> k) & 1;
        }
        for (std::uint32_t n = below(4); n > 0; --n) {
            const int k = static_cast<int>(below(9));
            if (oneIn(3)) {
                const std::int32_t value = oneIn(2) ? 256 : -1;
                edits.changes.emplace_back(k, value);
                edits.buttons[k] = value;
                how +=
                    " button " + std::to_string(k + 1) + " set to " + std::to_string(value) + ",";
            } else {
                edits.changes.emplace_back(k, std::nullopt);
                edits.buttons[k] = edits.buttons[k] == 0 ? 1 : 0;
                how += " button " + std::to_string(k + 1) + " toggled,";
            }
        }
        if (how.back() == ',') {
            how.pop_back();
        } else {
            how = ok ? "closed with OK, nothing edited" : "closed with Cancel, nothing edited";
        }
        missingControls_ = false;
        panels_.script = AnimatorScript().then([this, edits] { play(edits); }).close(ok ? 1 : 0);
        return how;
    }

    // The animator's part while the panel is open.
    void play(const PanelEdits& edits) {
        HostControl* reference = controlOf(panels_, Role::ReferenceList);
        HostControl* ctrl = controlOf(panels_, Role::LagControlList);
        HostControl* lag = controlOf(panels_, Role::LagField);
        HostControl* buttons[kChannelButtons] = {};
        bool complete = reference != nullptr && ctrl != nullptr && lag != nullptr;
        for (int k = 0; k < kChannelButtons; ++k) {
            buttons[k] = controlOf(panels_, Role::Button, k);
            complete = complete && buttons[k] != nullptr;
        }
        if (!complete) {
            missingControls_ = true;
            return;
        }
        if (edits.reference) {
            reference->value = integerValue(static_cast<std::int32_t>(*edits.reference));
        }
        if (edits.ctrl) {
            ctrl->value = integerValue(static_cast<std::int32_t>(*edits.ctrl));
        }
        if (edits.typed) {
            lag->value = floatValue(*edits.typed);
        }
        for (const auto& [k, value] : edits.changes) {
            HostControl& button = *buttons[k];
            button.value = integerValue(value ? *value : button.value.intValue == 0 ? 1 : 0);
        }
    }

    // What OK stores: the lag typed or shown, the objects picked or shown
    // under their current names (empty for none), the mask of the nine
    // buttons alone.
    void storeEdits(Model& model, const PanelEdits& edits) const {
        if (edits.typed) model.lag = storedLag(*edits.typed);
        if (edits.reference) model.referenceId = *edits.reference;
        if (edits.ctrl) model.ctrlId = *edits.ctrl;
        auto current = [this](ItemId id) {
            const char* name = id == 0 ? "" : rig_.host.scene.nameOf(id);
            return delivered(name == nullptr ? "" : name);
        };
        model.referenceName = current(model.referenceId);
        model.ctrlName = current(model.ctrlId);
        model.mask = 0;
        for (int k = 0; k < 9; ++k) {
            if ((edits.buttons[k] & 0xFF) != 0) {
                model.mask = static_cast<std::uint16_t>(model.mask | 1u << k);
            }
        }
    }

    void rename() {
        const ItemId id = 1 + below(rig_.host.scene.items().size());
        const std::string& name = pick(random_, kNewNames);
        note("the host renames object " + std::to_string(id) + " " + quoted(name.substr(0, 40)) +
             (name.size() > 40 ? "..." : ""));
        rig_.host.scene.rename(id, name);
    }

    const ModuleLibrary& module_;
    Rig rig_;
    MotionHandler version1_;
    HeadlessPanelService panels_;
    std::mt19937 random_;
    const int operations_;
    const std::size_t mostInstances_;
    const bool counting_;
    Tally& tally_;
    std::vector<Live> live_;
    int created_ = 0;
    int step_ = 0;
    bool missingControls_ = false;
    std::vector<std::string> log_;
    std::optional<Failure> failure_;
};

Outcome randomLifecycles(Context& context) {
    const int count = std::max(1, context.conditions.lifecycles);
    const bool counting = heap::counting();
    Tally tally;
    for (int k = 1; k <= count; ++k) {
        const auto seed = static_cast<std::uint32_t>(context.random());
        const bool longOne = k % 8 == 0;
        Lifecycle lifecycle(context.module, seed, longOne ? kLongOperations : kOperations,
                            longOne ? kLongMostInstances : kMostInstances, tally);
        if (const std::optional<Failure> failure = lifecycle.run()) {
            return fail("lifecycle " + std::to_string(k) + " of " + std::to_string(count) +
                            " (its seed " + std::to_string(seed) + "), " + failure->expected,
                        failure->got +
                            "; the lifecycle's operations: " + lifecycle.operationsTold() +
                            "; this run again: --seed " + std::to_string(context.seed));
        }
    }
    return pass(std::to_string(count) + " lifecycles of " + std::to_string(kOperations) +
                    " operations over up to " + std::to_string(kMostInstances) +
                    " instances (every eighth of " + std::to_string(kLongOperations) +
                    " over up to " + std::to_string(kLongMostInstances) +
                    "), every save, description and evaluation as the host gave the settings, "
                    "every save loaded and saved again the same" +
                    (counting ? ", one allocation per live instance and none left at the end"
                              : " (heap calls are not counted on this build)"),
                "so, over " + std::to_string(tally.operations) + " operations with " +
                    std::to_string(tally.saves) + " saves, " + std::to_string(tally.evaluations) +
                    " evaluations and " + std::to_string(tally.panels) + " panels");
}

} // namespace

std::vector<CheckRow> lifecycleChecks() {
    std::vector<CheckRow> checks = {
        {"random-lifecycles",
         "Random orders of every operation over many instances keep each save, description and "
         "evaluation as the settings given, with no allocation left.",
         randomLifecycles},
    };
    const std::vector<CheckRow> longUse = lifecycleLongUseChecks();
    checks.insert(checks.end(), longUse.begin(), longUse.end());
    return checks;
}

} // namespace drovel::checks
