// The evaluation: the lag time, the channel pass, and the host calls.
#include <algorithm>

#include "host/simulator/simulator.h"
#include "host/checks/check_kit.h"

namespace drovel::checks {

namespace {

struct Lagged {
    double lag = 0.25;             // when no lag-control object is named
    std::uint16_t mask = 0;
    bool lagControl = false;
};

std::vector<std::string> blockFor(const Lagged& settings) {
    return {"DROVEL_START", "LAG_RATE " + fixed6(settings.lag),
            "ELEMENT " + fixed6(settings.mask), "CTRL",
            settings.lagControl ? kLagControl : "none", "REFERENCE",
            kLeader, "DROVEL_END"};
}

// The lag time a host expects: the current time less the lag (a 32-bit
// float) or less the lag-control object's Z, never before 0.
double lagTime(Rig& rig, const Lagged& settings, double t) {
    const double lag = settings.lagControl
                           ? rig.host.scene.param(rig.control, DROVEL_PARAM_POSITION, t)[2]
                           : static_cast<double>(static_cast<float>(settings.lag));
    const double time = t - lag;
    return time >= 0.0 ? time : 0.0;
}

// The motion a host expects to be written: the reference's at the lag time,
// the follower's own at t in each disabled channel.
Pose expectedPose(Rig& rig, const Lagged& settings, double t) {
    const double at = lagTime(rig, settings, t);
    Pose pose;
    for (int group = 0; group < 3; ++group) {
        const int code = paramCodeOfGroup(group);
        const Vec3 reference = rig.host.scene.param(rig.leader, code, at);
        const Vec3 own = rig.host.scene.param(rig.follower, code, t);
        for (int c = 0; c < 3; ++c) {
            const bool disabled = (settings.mask >> (group * 3 + c) & 1u) != 0;
            pose.group[group][c] = disabled ? own[c] : reference[c];
        }
    }
    return pose;
}

std::string formatPose(const Pose& pose) {
    return formatVector(pose.group[0]) + " " + formatVector(pose.group[1]) + " " +
           formatVector(pose.group[2]);
}

std::string formatMotion(const Motion& motion) {
    auto part = [](const std::optional<Vec3>& v) { return v ? formatVector(*v) : "nothing"; };
    return part(motion.position) + " " + part(motion.rotation) + " " + part(motion.scaling);
}

// Evaluates each case at each time and holds what was written against the
// expected pose.
Outcome evaluateCases(Context& context, const std::vector<Lagged>& cases,
                      const std::vector<double>& times, const std::string& summary) {
    for (const Lagged& settings : cases) {
        Rig rig(context.module);
        void* instance = rig.create();
        if (instance == nullptr) {
            return fail("an instance", "create gave null");
        }
        rig.load(instance, blockFor(settings));
        for (double t : times) {
            const Motion motion = rig.evaluate(instance, t);
            const Pose expected = expectedPose(rig, settings, t);
            const std::string want = formatPose(expected);
            const std::string got = formatMotion(motion);
            if (want != got) {
                return fail("lag " + fixed6(settings.lag) +
                                (settings.lagControl ? " from LagCtl's Z" : "") + ", mask " +
                                std::to_string(settings.mask) + ", t " + formatNumber(t) +
                                ": the reference at " +
                                formatNumber(lagTime(rig, settings, t)) + ": " + want,
                            got);
            }
        }
    }
    return pass(summary, "so");
}

std::vector<double> randomTimes(std::mt19937& random, int count) {
    std::vector<double> times;
    std::uniform_real_distribution<double> within(0.0, 8.0);
    for (int i = 0; i < count; ++i) {
        times.push_back(within(random));
    }
    return times;
}

Outcome fixedLag(Context& context) {
    std::vector<Lagged> cases = {{0.25, 0, false}, {0.1, 0, false}, {1.5, 0, false}};
    for (int i = 0; i < 5; ++i) {
        const double lag = std::uniform_int_distribution<int>(0, 3000000)(context.random) / 1e6;
        cases.push_back({lag, 0, false});
    }
    return evaluateCases(context, cases, randomTimes(context.random, 20),
                         "the reference's motion at t less the lag, for 8 lags at 20 times");
}

Outcome lagControl(Context& context) {
    return evaluateCases(context, {{0.25, 0, true}, {3.0, 0, true}},
                         randomTimes(context.random, 20),
                         "the reference's motion at t less LagCtl's Z at t, the stored lag unused");
}

Outcome clampedLagTime(Context& context) {
    return evaluateCases(context, {{0.25, 0, false}, {5.0, 0, false}, {0.25, 0, true}},
                         {0.0, 0.1, 0.2, 0.45},
                         "a lag time before 0 taken as 0, with a lag or with LagCtl's Z");
}

Outcome negativeLag(Context& context) {
    return evaluateCases(context, {{-0.5, 0, false}}, {0.0, 1.0, 2.5},
                         "a negative lag: the reference's motion at a later time");
}

Outcome disabledChannels(Context& context) {
    std::vector<Lagged> cases = {{0.25, 0x1FF, false}, {0.25, 0x80, false},
                                 {0.25, 0xFE00, false}};
    for (int i = 0; i < 12; ++i) {
        const auto mask =
            static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65535)(context.random));
        cases.push_back({0.25, mask, false});
    }
    return evaluateCases(context, cases, randomTimes(context.random, 5),
                         "each disabled channel (bits 0-8) the follower's own, the others the "
                         "reference's, for 15 masks");
}

std::string motionCalls(const CallTrace& trace) {
    return std::to_string(trace.count("getParam(")) + " getParam, " +
           std::to_string(trace.count("itemParam(")) + " itemParam, " +
           std::to_string(trace.count("setParam(")) + " setParam";
}

Outcome hostCalls(Context& context) {
    struct Case {
        Lagged settings;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{0.25, 0, false}, "3 getParam, 3 itemParam, 3 setParam"},
        {{0.25, 0, true}, "3 getParam, 4 itemParam, 3 setParam"},
        {{0.25, 0x1FF, false}, "3 getParam, 3 itemParam, 3 setParam"},
    };
    for (const Case& c : cases) {
        Rig rig(context.module);
        void* instance = rig.create();
        if (instance == nullptr) {
            return fail("an instance", "create gave null");
        }
        rig.load(instance, blockFor(c.settings));
        rig.evaluate(instance, 1.0); // resolves the names
        rig.host.trace.enabled = true;
        rig.evaluate(instance, 2.0);
        const std::string got = motionCalls(rig.host.trace);
        if (got != c.expected) {
            return fail((c.settings.lagControl ? "with LagCtl: " : "with a fixed lag: ") +
                            c.expected,
                        got);
        }
    }
    return pass("9 motion calls an evaluation with a fixed lag, 10 with a lag-control object, "
                "all nine channels disabled or not",
                "so");
}

Outcome namesResolvedOnce(Context& context) {
    Rig rig(context.module);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance", "create gave null");
    }
    rig.host.trace.enabled = true;
    std::string got;
    for (int round = 0; round < 2; ++round) {
        rig.load(instance, blockFor({0.25, 0, true}));
        for (int evaluation = 0; evaluation < 3; ++evaluation) {
            rig.host.trace.clear();
            rig.evaluate(instance, 1.0 + evaluation);
            got += (got.empty() ? "" : " ") + std::to_string(rig.host.trace.count("firstItem("));
        }
    }
    return same("object lookups at each evaluation after two loads: 2 0 0 2 0 0", 
                "object lookups at each evaluation after two loads: " + got);
}

Outcome missingReference(Context& context) {
    Rig rig(context.module);
    void* instance = rig.create();
    if (instance == nullptr) {
        return fail("an instance", "create gave null");
    }
    rig.load(instance, {"DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL", "none",
                        "REFERENCE", "Nobody", "DROVEL_END"});
    rig.evaluate(instance, 1.0);
    rig.host.trace.enabled = true;
    const Motion motion = rig.evaluate(instance, 2.0);
    return same("nothing written, 0 getParam, 0 itemParam, 0 setParam",
                std::string(motion.wroteNothing() ? "nothing written" : "a motion written") +
                    ", " + motionCalls(rig.host.trace));
}

} // namespace

std::vector<Check> evaluationChecks() {
    return {
        {"evaluation", "fixed-lag", fixedLag},
        {"evaluation", "lag-control", lagControl},
        {"evaluation", "clamped-lag-time", clampedLagTime},
        {"evaluation", "negative-lag", negativeLag},
        {"evaluation", "disabled-channels", disabledChannels},
        {"evaluation", "host-calls", hostCalls},
        {"evaluation", "names-resolved-once", namesResolvedOnce},
        {"evaluation", "missing-reference", missingReference},
    };
}

} // namespace drovel::checks
