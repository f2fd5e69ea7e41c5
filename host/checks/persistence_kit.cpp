/*
 * Spells out the trace lines that a save or a load should leave, and drives instances through a
 * rig to capture the lines they do leave, so that a check can compare the two as text. An instance
 * is created, loaded and then evaluated, and that order matters, because the evaluation is what
 * looks the loaded names up. The lag probe works backwards: from the lag expected it picks an
 * evaluation time, then works out the lag applied from the time in the leader's first itemParam
 * call.
 */
#include "host/checks/persistence_kit.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace drovel::checks {

using namespace drovel::testhost;

// The comma and blank close the number, so that a count for item 1 leaves out the calls on item
// 12.
std::size_t readsOf(const Lines& calls, ItemId item) {
    return countOf(calls, "itemParam(" + std::to_string(item) + ", ");
}

std::string writeCall(const std::string& text) {
    return "write(" + quoted(text) + ", " + std::to_string(text.size() + 1) + ")";
}

std::string readCall(const std::string& text) {
    return "read(256) -> " + quoted(text);
}

std::string nameCall(ItemId id, const std::string& answered) {
    return "itemName(" + std::to_string(id) + ") -> " + answered;
}

std::string savedLag(float lag) {
    // 2^128 does not fit a float, so the text is made from a double, and copysign gives minus
    // infinity the same digits after a minus sign.
    if (std::isinf(lag)) {
        return fixed6(std::copysign(0x1p128, static_cast<double>(lag)));
    }
    return fixed6(static_cast<double>(lag));
}

Lines saveCalls(const std::string& lag, const std::string& mask, const NameLine& ctrl,
                const NameLine& reference) {
    Lines calls = {writeCall("DROVEL_START"), writeCall("LAG_RATE " + lag),
                   writeCall("ELEMENT " + mask), writeCall("CTRL")};
    auto nameLine = [&](const NameLine& line) {
        // An empty answer means the host gave just the text that is then written, so the text
        // serves for both lines.
        if (line.asked != 0) {
            calls.push_back(
                nameCall(line.asked, line.answered.empty() ? quoted(line.text) : line.answered));
        }
        calls.push_back(writeCall(line.text));
    };
    nameLine(ctrl);
    calls.push_back(writeCall("REFERENCE"));
    nameLine(reference);
    calls.push_back(writeCall("DROVEL_END"));
    return calls;
}

Lines savedCalls(Rig& rig, void* instance) {
    return callsDuring(rig, [&] { rig.save(instance); });
}

void* linkedInstance(Rig& rig, const Lines& block) {
    void* instance = rig.create();
    if (instance != nullptr) {
        rig.load(instance, block);
        rig.evaluate(instance, 1.0);
    }
    return instance;
}

Lines linkingBlock(const std::string& lag, const std::string& mask, const std::string& ctrl,
                   const std::string& reference) {
    return {"DROVEL_START", "LAG_RATE " + lag, "ELEMENT " + mask, "CTRL",
            ctrl,           "REFERENCE",       reference,         "DROVEL_END"};
}

std::string picture(Rig& rig, void* instance) {
    // The save and the description are taken before the evaluation, so that they show the instance
    // as it was handed in.
    const Lines saved = savedCalls(rig, instance);
    const char* description = rig.handler.describe(instance);
    const Lines evaluation = callsDuring(rig, [&] { rig.evaluate(instance, 1.0); });
    return "saved as " + listed(saved) + ", described as " + quoted(description) +
           ", evaluated at 1 with " + listed(evaluation);
}

std::size_t lookupsOfNextEvaluation(Rig& rig, void* instance) {
    return countOf(callsDuring(rig, [&] { rig.evaluate(instance, 1.0); }), "firstItem(");
}

namespace {

// A time at which t less the lag is exact (t / 2 <= lag <= 2 t, or t 0),
// and a lag that differs in any bit gives another lag time.
double probeTime(float lag) {
    if (std::isinf(lag)) {
        // Twice the largest float: a lag of FLT_MAX reads the reference at
        // FLT_MAX, an infinite one at 0.
        return lag > 0.0f ? 2.0 * static_cast<double>(FLT_MAX) : 0.0;
    }
    if (lag > 0.0f) {
        // A lag of 0.5 gives t 1 and a reading at 0.5.
        return 2.0 * static_cast<double>(lag);
    }
    if (lag < 0.0f) {
        // Here the lag time is the lag without its sign: -0.5 at t 0 reads at 0.5.
        return 0.0;
    }
    // At t 0 a positive lag would be cut to a lag time of 0, just like no lag. At 2^-100 even the
    // smallest positive float, 2^-149, changes the difference, which a double still holds exactly.
    return 0x1p-100;
}

} // namespace

LagProbe probeLag(Rig& rig, void* instance, float expected) {
    const double t = probeTime(expected);
    const double exact = t - static_cast<double>(expected);
    // A lag beyond t gives a lag time of 0, never a negative one; plus infinity ends here too.
    const double lagTime = exact >= 0.0 ? exact : 0.0;
    // The lag that a reading at that time tells, a lag time of 0 standing
    // for every lag of t or more.
    auto told = [&](double time, const std::string& timeText) {
        const std::string lag = time > 0.0 ? "a lag of " + formatNumber(t - time)
                                           : "a lag of at least " + formatNumber(t);
        return "Leader read at " + timeText + " at t " + formatNumber(t) + " (" + lag + ")";
    };
    LagProbe probe;
    probe.expected = told(lagTime, formatNumber(lagTime));
    const Lines calls = callsDuring(rig, [&] { rig.evaluate(instance, t); });
    const std::string read = "itemParam(" + std::to_string(rig.leader) + ", ";
    for (const std::string& call : calls) {
        if (call.rfind(read, 0) == 0) {
            // The time is what stands between the last comma and the closing character of the
            // call. If it does not parse, time stays 0.
            const std::size_t from = call.rfind(", ") + 2;
            const std::string timeText = call.substr(from, call.size() - from - 1);
            double time = 0.0;
            std::from_chars(timeText.data(), timeText.data() + timeText.size(), time);
            probe.got = told(time, timeText);
            return probe;
        }
    }
    // This text can never equal the expected one, so a leader that was not read fails the
    // comparison and shows the calls made instead.
    probe.got = "Leader not read at t " + formatNumber(t) + ": " + listed(calls);
    return probe;
}

Lines followingLeader(const Lines& inside) {
    Lines block = {"DROVEL_START", "CTRL", "none", "REFERENCE", kLeader};
    block.insert(block.end(), inside.begin(), inside.end());
    block.emplace_back("DROVEL_END");
    return block;
}

std::string LoadingHost::about() const {
    return std::string(deliversNothingWhenExhausted ? "a host that delivers nothing"
                                                    : "a host that delivers empty lines") +
           " when exhausted and " +
           (fillsBufferWithoutNul ? "fills the buffer without a NUL" : "cuts a long line");
}

// longLines picks entries 0 and 2 by index, so the order of these four counts.
const LoadingHost kLoadingHosts[4] = {{false, false}, {true, false}, {false, true}, {true, true}};

std::size_t loadThrough(Rig& rig, void* instance, const Lines& lines, const LoadingHost& how) {
    LineSource source(rig.host.trace, lines);
    source.deliverNothingWhenExhausted = how.deliversNothingWhenExhausted;
    source.fillBufferWithoutNul = how.fillsBufferWithoutNul;
    rig.handler.load(instance, source.stream());
    return source.reads();
}

} // namespace drovel::checks
