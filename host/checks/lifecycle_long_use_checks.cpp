// Long use in one process: a host loads a module once and keeps it for
// hours, creating, copying, describing, saving and loading instances and
// activating the handler again for each scene. A fault that comes with use
// (a counter that wraps, a fixed table that fills, a buffer that grows) is
// invisible to a check of a few calls, so these make the calls of hours of
// use and hold each result to the first.
#include <array>
#include <string>
#include <vector>

#include "host/checks/check_kit.h"
#include "host/checks/instance_view.h"
#include "host/testhost/thread_watch.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

constexpr int kInstanceRounds = 100000;
constexpr int kActivations = 10000;

// "100,000"
std::string grouped(int n) {
    const std::string plain = std::to_string(n);
    std::string digits;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && (plain.size() - i) % 3 == 0) digits += ',';
        digits += plain[i];
    }
    return digits;
}

// "10,001st"
std::string ordinal(int n) {
    const std::string digits = grouped(n);
    const int lastTwo = n % 100;
    const int last = n % 10;
    const char* suffix = lastTwo >= 11 && lastTwo <= 13 ? "th"
                         : last == 1                    ? "st"
                         : last == 2                    ? "nd"
                         : last == 3                    ? "rd"
                                                        : "th";
    return digits + suffix;
}

std::string text(const char* result) {
    return result == nullptr ? "null" : "\"" + std::string(result) + "\"";
}

std::string linesText(const std::vector<WrittenLine>& lines) {
    std::string told;
    for (const WrittenLine& line : lines) {
        told += (told.empty() ? "" : " | ") + line.text;
    }
    return told;
}

// One round of an instance's use, as a host sees it.
struct Round {
    std::string described;          // a new instance's description
    std::string loaded;             // load's result
    std::string copied;             // copy's result
    std::vector<WrittenLine> saved; // the copy's save
};

// Where a round first differs from the first round: "its description ..."
std::string differs(const Round& first, const Round& now) {
    if (now.described != first.described) {
        return "the new instance described itself as " + now.described + ", where the first " +
               first.described;
    }
    if (now.loaded != first.loaded) {
        return "load gave " + now.loaded + ", where the first " + first.loaded;
    }
    if (now.copied != first.copied) {
        return "copy gave " + now.copied + ", where the first " + first.copied;
    }
    if (now.saved != first.saved) {
        return "the copy saved \"" + linesText(now.saved) + "\", where the first \"" +
               linesText(first.saved) + "\"";
    }
    return "";
}

Outcome longUseOfInstances(Context& context) {
    Rig rig(context.module);
    const MotionHandler& handler = rig.handler;
    const std::vector<std::string> block = blockOf(Settings{1.5, 0x1ff, kLagControl, kLeader});
    void* kept = requireInstance(rig.create());
    Round first;
    // Counted as one span: a count at each of the half-million entries
    // would cost more than the entries.
    const threads::Span span("the long run of creates, descriptions, loads, copies and saves");
    for (int round = 1; round <= kInstanceRounds; ++round) {
        void* made = handler.create();
        if (made == nullptr) {
            return fail("each create to give an instance",
                        "the " + ordinal(round) + " create gave null");
        }
        Round now;
        now.described = text(handler.describe(made));
        now.loaded = text(handler.loadLines(made, block));
        now.copied = text(handler.copy(made, kept));
        handler.destroy(made);
        now.saved = handler.saveLines(kept);
        if (round == 1) {
            first = std::move(now);
            continue;
        }
        const std::string difference = differs(first, now);
        if (!difference.empty()) {
            return fail("each of " + grouped(kInstanceRounds) +
                            " rounds of create, describe, load, copy and save to give what the "
                            "first gave",
                        "in the " + ordinal(round) + " round " + difference);
        }
    }
    return pass("each of " + grouped(kInstanceRounds) +
                    " rounds of create, describe, load, copy and save to give what the first gave",
                "so: " + first.described + ", load " + first.loaded + ", copy " + first.copied +
                    ", saved \"" + linesText(first.saved) + "\"");
}

// An activation as a host sees it: its result, the entries it wrote, and
// what a handler from it does with an instance.
struct Activation {
    int result = 0;
    std::string entries;
    std::string described;
    std::string evaluated;
};

Activation activationSeen(const ModuleLibrary& module, Rig& rig, int version) {
    const MotionHandler handler(module, rig.host, version);
    Activation seen{handler.activationResult(), handler.writtenEntries(), "", ""};
    if (!handler.activationFault().empty()) {
        return seen;
    }
    void* instance = handler.create();
    if (instance == nullptr) {
        seen.described = "create gave null";
        return seen;
    }
    handler.loadLines(instance, blockOf(Settings{0.5, 0, "none", kLeader}));
    seen.described = text(handler.describe(instance));
    seen.evaluated = motionText(handler.evaluate(instance, rig.follower, 1.5));
    handler.destroy(instance);
    return seen;
}

std::string activationText(const Activation& seen) {
    return "result " + std::to_string(seen.result) + ", entries " + seen.entries +
           (seen.described.empty() ? "" : ", description " + seen.described) +
           (seen.evaluated.empty() ? "" : ", evaluation " + seen.evaluated);
}

Outcome longUseOfActivations(Context& context) {
    Rig rig(context.module);
    // The first of each version, which every later one is held to.
    std::array<Activation, 2> first;
    const threads::Span span("the long run of activations");
    for (int made = 1; made <= kActivations; ++made) {
        const int version = made % 2 == 1 ? 2 : 1;
        const Activation now = activationSeen(context.module, rig, version);
        Activation& held = first[static_cast<std::size_t>(version - 1)];
        if (made <= 2) {
            held = now;
            continue;
        }
        const std::string was = activationText(held);
        const std::string is = activationText(now);
        if (is != was) {
            return fail("each of " + grouped(kActivations) +
                            " handler activations, versions 2 and 1 in turn, to give what the "
                            "first of its version gave",
                        "the " + ordinal(made) + " (version " + std::to_string(version) +
                            ") gave " + is + ", where the first gave " + was);
        }
    }
    return pass("each of " + grouped(kActivations) +
                    " handler activations, versions 2 and 1 in turn, to give what the first of "
                    "its version gave",
                "so: version 2 " + activationText(first[1]) + "; version 1 " +
                    activationText(first[0]));
}

} // namespace

std::vector<CheckRow> lifecycleLongUseChecks() {
    return {
        {"long-use-of-instances",
         "In one process, 100,000 rounds of create, describe, load, copy and save each give what "
         "the first gave.",
         longUseOfInstances},
        {"long-use-of-activations",
         "In one process, 10,000 handler activations each give what the first of its version "
         "gave: its result, its entries, and a description and an evaluation through them.",
         longUseOfActivations},
    };
}

} // namespace drovel::checks
