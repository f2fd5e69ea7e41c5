// The same bits as the native build: a fixed workload through the
// descriptor (evaluations, descriptions, saves, loads and the lag typed into
// the options panel), folded into digests and held against the ones
// recorded from the native build (host/checks/fingerprint.txt, built into
// the checks). Every build, in every FPU mode, stack alignment and locale a
// host may impose, must give them.
//
// After a deliberate change of results, record anew from the native build
// with `bash tools/record-fingerprint.sh`: with DROVEL_FINGERPRINT_OUT set,
// the check writes its digests to the file it names and is skipped.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/checks/check_kit.h"
#include "host/checks/panel_roles.h"
#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"

namespace drovel::checks {

using namespace drovel::testhost;

// host/checks/fingerprint.txt, made into a source file by the build.
extern const char kRecordedFingerprint[];

namespace {

std::string bits(double value) {
    const std::uint64_t word = std::bit_cast<std::uint64_t>(value);
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(word));
    return text;
}

std::string bits(float value) {
    const std::uint32_t word = std::bit_cast<std::uint32_t>(value);
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(word));
    return text;
}

// The float a host was shown widened to a double. A conversion back is
// exact for every number; a NaN's payload is taken by its bits, since a
// conversion may not keep it on every FPU.
float narrowedExactly(double shown) {
    if (!std::isnan(shown)) {
        return static_cast<float>(shown);
    }
    const std::uint64_t word = std::bit_cast<std::uint64_t>(shown);
    const auto narrow = static_cast<std::uint32_t>((word >> 32 & 0x80000000u) | 0x7F800000u |
                                                   (word >> 29 & 0x007FFFFFu));
    const float value = std::bit_cast<float>(narrow);
    return value;
}

// Folds texts into a 64-bit FNV-1a digest.
class Digest {
public:
    void add(const std::string& text) {
        for (unsigned char c : text) {
            hash_ = (hash_ ^ c) * 0x100000001B3ull;
        }
        hash_ = (hash_ ^ 0xFF) * 0x100000001B3ull;
        ++count_;
    }
    std::string line(const std::string& name) const {
        char text[96];
        std::snprintf(text, sizeof text, "%s %d %016llx", name.c_str(), count_,
                      static_cast<unsigned long long>(hash_));
        return text;
    }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
    int count_ = 0;
};

// A deterministic source of the workload's values, the same on every build
// and independent of the run's seed: the digests are fixed.
class Sequence {
public:
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    float anyFloat() {
        std::uint32_t word = next();
        const float value = std::bit_cast<float>(word);
        return value;
    }
    // The high word drawn first.
    double anyDouble() {
        const std::uint64_t high = next();
        const std::uint64_t low = next();
        const std::uint64_t word = high << 32 | low;
        const double value = std::bit_cast<double>(word);
        return value;
    }

private:
    std::uint64_t state_ = 20261218;
};

// Decimal texts of every shape the reader meets: short and long mantissas,
// signs, exponents near both ends of the range.
std::string decimalText(Sequence& sequence) {
    std::string text = sequence.next() % 4 == 0 ? "-" : "";
    const int digits = 1 + static_cast<int>(sequence.next() % 24);
    const int point = static_cast<int>(sequence.next() % (digits + 1));
    for (int i = 0; i < digits; ++i) {
        if (i == point) {
            text += '.';
        }
        text += static_cast<char>('0' + sequence.next() % 10);
    }
    if (sequence.next() % 3 == 0) {
        text += "e" + std::to_string(static_cast<int>(sequence.next() % 700) - 350);
    }
    return text;
}

// A LAG_RATE line that loads as exactly this float: the shortest text of
// its double reads back as that double, whose nearest float is itself. An
// infinite lag has no such text; a number beyond the largest float gives it.
std::string lagLine(float lag) {
    if (std::isinf(lag)) {
        return lag < 0 ? "LAG_RATE -1e39" : "LAG_RATE 1e39";
    }
    return "LAG_RATE " + formatNumber(static_cast<double>(lag));
}

std::string maskLine(std::uint16_t mask) {
    return "ELEMENT " + std::to_string(mask);
}

// The mask a save writes: the ELEMENT line's whole number.
std::optional<std::uint16_t> savedMask(const std::vector<WrittenLine>& saved) {
    for (const WrittenLine& line : saved) {
        if (line.text.rfind("ELEMENT ", 0) == 0) {
            const std::string number = line.text.substr(8);
            const std::size_t point = number.find('.');
            const std::string whole = number.substr(0, point);
            if (whole.empty() || whole.size() > 5 ||
                whole.find_first_not_of("0123456789") != std::string::npos) {
                return std::nullopt;
            }
            const long value = std::strtol(whole.c_str(), nullptr, 10);
            if (value > 65535) return std::nullopt;
            return static_cast<std::uint16_t>(value);
        }
    }
    return std::nullopt;
}

// The first float field of the open panel: the lag.
HostControl* lagField(const HeadlessPanelService& panels) {
    return controlOf(panels, Role::LagField);
}

// A host over the workload's scene with a handler and a panel service. A
// line of the workload that the host could not get is a reason to stop.
class Workload {
public:
    explicit Workload(const ModuleLibrary& module) : module_(module), handler_(module, host_, 2) {}
    ~Workload() {
        for (void* instance : instances_) {
            handler_.destroy(instance);
        }
    }
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;

    // Digest lines in the recorded order, or why there are none.
    std::vector<std::string> digests(std::string& problem) {
        if (!evaluations(problem)) return {};
        host_.trace.enabled = false; // the rest needs no trace, and is long
        if (!descriptions(problem) || !savesAndLoads(problem) || !panelLags(problem)) return {};
        return lines_;
    }

private:
    void* create(std::string& problem) {
        void* instance = handler_.create();
        if (instance == nullptr) {
            problem = "create gave null";
            return nullptr;
        }
        instances_.push_back(instance);
        return instance;
    }

    static std::string motionText(const Motion& motion) {
        std::string text;
        for (const auto& vector : {motion.position, motion.rotation, motion.scaling}) {
            if (!vector) {
                text += " -";
                continue;
            }
            for (double component : *vector) {
                text += " " + bits(component);
            }
        }
        return text;
    }

    // The lag-control object's Z for one case: from plain arithmetic, as
    // every key here; the first three cases keep the Z they always had.
    void keyControl(ItemId control, double offset, std::size_t lagIndex) {
        const double swing = lagIndex < 3 ? 0.61 : 0.25 * static_cast<double>(lagIndex);
        for (int k = -2; k <= 12; ++k) {
            const double t = k / 3.0;
            host_.scene.setKey(control, Z, t, offset + (k % 5) * swing - t * 0.1,
                               Interpolation::Smooth);
        }
    }

    bool evaluations(std::string& problem) {
        Scene& scene = host_.scene;
        const ItemId follower = scene.addObject("Follower");
        const ItemId leader = scene.addObject("Leader");
        const ItemId control = scene.addObject("LagCtl");
        // Keys from plain arithmetic only: the C libraries' sin and cos
        // differ in their last bits between platforms, and this is about
        // the module's bits, not the host's.
        for (int k = -2; k <= 12; ++k) {
            const double t = k / 3.0;
            for (int channel = 0; channel < ChannelCount; ++channel) {
                scene.setKey(leader, channel, t, (t * t * 0.37 - channel * 1.3) / 7.0,
                             k % 2 ? Interpolation::Smooth : Interpolation::Linear);
                scene.setKey(follower, channel, t, (t + channel) / 3.0);
            }
        }
        const float lags[] = {0.25f, 0.1f, 1.0f / 3.0f, -0.7f, 1e-8f, 1e-40f, 3.5f, 0.0f};
        // With a fixed lag: 0xFE00 disables nothing, as 0 does, under another lag.
        const std::uint16_t masks[] = {0, 0x1FF, 0x0AA, 0xFE00};
        // With a lag-control object the lag is not read, so each of these
        // cases has a mask of its own, and the object a Z of its own: lags
        // that run before 0, beyond t and across both.
        const std::uint16_t controlMasks[] = {0x000, 0x1FF, 0x0AA, 0xFE00 | 0x124,
                                              0x049, 0x092, 0x100, 0xFFFF};
        const double controlOffsets[] = {0.3, 0.3, 0.3, -1.9, 2.6, -0.35, 4.2, 0.05};
        int config = 0;
        for (float lag : lags) {
            for (int useControl = 0; useControl < 2; ++useControl) {
                void* instance = create(problem);
                if (instance == nullptr) return false;
                const std::size_t lagIndex = static_cast<std::size_t>(config / 2);
                const std::uint16_t mask =
                    useControl != 0 ? controlMasks[lagIndex] : masks[lagIndex % 4];
                std::vector<std::string> block = {"DROVEL_START", lagLine(lag), maskLine(mask),
                                                  "REFERENCE", "Leader"};
                if (useControl != 0) {
                    block.insert(block.end(), {"CTRL", "LagCtl"});
                    keyControl(control, controlOffsets[lagIndex], lagIndex);
                }
                block.emplace_back("DROVEL_END");
                handler_.loadLines(instance, block);
                Digest digest;
                for (int k = -3; k <= 130; ++k) {
                    const double t = k / 29.97;
                    host_.trace.clear();
                    const Motion motion = handler_.evaluate(instance, follower, t);
                    std::string text = bits(t) + motionText(motion);
                    for (const std::string& call : host_.trace.startingWith("itemParam(")) {
                        text += " " + call;
                    }
                    digest.add(text);
                }
                lines_.push_back(digest.line("evaluate." + std::to_string(config++)));
            }
        }
        return true;
    }

    bool descriptions(std::string& problem) {
        Sequence sequence;
        void* instance = create(problem);
        if (instance == nullptr) return false;
        for (int block = 0; block < 10; ++block) {
            Digest digest;
            for (int i = 0; i < 200; ++i) {
                float lag = sequence.anyFloat();
                if (std::isnan(lag)) {
                    lag = static_cast<float>(i) / 7.0f;
                }
                handler_.loadLines(instance, {"DROVEL_START", lagLine(lag), "DROVEL_END"});
                const char* description = handler_.describe(instance);
                digest.add(bits(lag) + (description != nullptr ? description : "(null)"));
            }
            lines_.push_back(digest.line("describe." + std::to_string(block)));
        }
        return true;
    }

    // The lag of an instance, to the bit, as the options panel shows it;
    // the panel is cancelled, which changes nothing. A panel service for
    // each panel, as one that keeps every panel made gets slow to search.
    std::optional<float> shownLag(void* instance) {
        HeadlessPanelService panels(host_);
        std::optional<double> shown;
        panels.script = AnimatorScript()
                            .then([&panels, &shown] {
                                if (HostControl* field = lagField(panels)) {
                                    if (field->value.type == DROVEL_VALUE_FLOAT) {
                                        shown = field->value.floatValue;
                                    }
                                }
                            })
                            .cancel();
        openOptionsPanel(module_, host_, instance);
        if (!shown) return std::nullopt;
        return narrowedExactly(*shown);
    }

    bool savesAndLoads(std::string& problem) {
        Sequence sequence;
        void* instance = create(problem);
        if (instance == nullptr) return false;
        for (int block = 0; block < 5; ++block) {
            Digest saves;
            Digest loads;
            for (int i = 0; i < 200; ++i) {
                float lag = sequence.anyFloat();
                if (std::isnan(lag)) {
                    lag = -static_cast<float>(i) / 3.0f;
                }
                const auto mask = static_cast<std::uint16_t>(sequence.next());
                handler_.loadLines(instance,
                                   {"DROVEL_START", lagLine(lag), maskLine(mask), "DROVEL_END"});
                std::string text;
                for (const WrittenLine& line : handler_.saveLines(instance)) {
                    text += line.text + "/" + std::to_string(line.length) + " ";
                }
                saves.add(text);

                const std::string lagText = decimalText(sequence);
                const std::string maskText = decimalText(sequence);
                handler_.loadLines(instance, {"DROVEL_START", "LAG_RATE " + lagText,
                                              "ELEMENT " + maskText, "DROVEL_END"});
                const std::optional<float> loaded = shownLag(instance);
                const std::optional<std::uint16_t> loadedMask =
                    savedMask(handler_.saveLines(instance));
                if (!loaded || !loadedMask) {
                    problem = !loaded ? "no float field on the options panel to show the lag"
                                      : "no ELEMENT line with a whole number in a save";
                    return false;
                }
                loads.add(bits(*loaded) + " " + std::to_string(*loadedMask));
            }
            lines_.push_back(saves.line("save." + std::to_string(block)));
            lines_.push_back(loads.line("load." + std::to_string(block)));
        }
        return true;
    }

    // The lag the animator types, narrowed to the instance's float.
    bool panelLags(std::string& problem) {
        Sequence sequence;
        void* instance = create(problem);
        if (instance == nullptr) return false;
        Digest digest;
        for (int i = 0; i < 300; ++i) {
            double typed = sequence.anyDouble();
            if (i % 3 == 0) {
                typed = static_cast<double>(sequence.next() % 100000) / 977.0;
            }
            bool typedIn = false;
            int result = 0;
            {
                HeadlessPanelService panels(host_);
                panels.script = AnimatorScript().then([&panels, typed, &typedIn] {
                    if (HostControl* field = lagField(panels)) {
                        field->value = floatValue(typed);
                        typedIn = true;
                    }
                });
                result = openOptionsPanel(module_, host_, instance);
            }
            const std::optional<float> stored = shownLag(instance);
            if (!typedIn || !stored) {
                problem = "no float field on the options panel for the lag";
                return false;
            }
            digest.add(bits(typed) + " " + std::to_string(result) + " " + bits(*stored));
        }
        lines_.push_back(digest.line("panel.0"));
        return true;
    }

    const ModuleLibrary& module_;
    Host host_;
    MotionHandler handler_;
    std::vector<void*> instances_;
    std::vector<std::string> lines_;
};

std::vector<std::string> recordedDigests() {
    std::vector<std::string> lines;
    std::string line;
    for (const char* c = kRecordedFingerprint; *c != '\0'; ++c) {
        if (*c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (*c != '\r') {
            line += *c;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// What a digest covers, for a developer looking for the difference.
std::string workloadOf(const std::string& digestLine) {
    const std::string name = digestLine.substr(0, digestLine.find(' '));
    if (name.rfind("evaluate.", 0) == 0) {
        return name + " (134 evaluations of one lag, mask and lag-control setting: the motion "
                      "written and the itemParam calls)";
    }
    if (name.rfind("describe.", 0) == 0) {
        return name + " (200 descriptions of loaded lags)";
    }
    if (name.rfind("save.", 0) == 0) {
        return name + " (200 saves of loaded lags and masks: texts and lengths)";
    }
    if (name.rfind("load.", 0) == 0) {
        return name + " (200 loads of decimal texts: the lag the panel then shows, the mask a "
                      "save then writes)";
    }
    if (name.rfind("panel.", 0) == 0) {
        return name + " (300 lags typed into the options panel: its result and the lag it "
                      "then shows)";
    }
    return name;
}

// Writes the digests where DROVEL_FINGERPRINT_OUT names, if it does.
std::optional<Outcome> recorded(const std::vector<std::string>& digests) {
    const char* out = std::getenv("DROVEL_FINGERPRINT_OUT");
    if (out == nullptr) {
        return std::nullopt;
    }
    std::ofstream file(out, std::ios::binary);
    for (const std::string& line : digests) {
        file << line << "\n";
    }
    file.close();
    if (!file) {
        return fail("the digests written to " + std::string(out), "the file could not be written");
    }
    return skip("the digests of the native build",
                "recorded " + std::to_string(digests.size()) + " digests in " + out);
}

Outcome compared(const std::vector<std::string>& digests) {
    const std::vector<std::string> reference = recordedDigests();
    Findings findings;
    findings.same("digests", std::to_string(reference.size()), std::to_string(digests.size()));
    for (std::size_t i = 0; i < reference.size() && i < digests.size(); ++i) {
        // "describe.3 200 740f610c719e9d80": the digest alone where the names agree.
        const std::size_t name = reference[i].find(' ');
        const bool sameName = reference[i].compare(0, name, digests[i], 0, name) == 0 &&
                              name < digests[i].size() && digests[i][name] == ' ';
        findings.same(workloadOf(reference[i]),
                      sameName ? reference[i].substr(name + 1) : reference[i],
                      sameName ? digests[i].substr(name + 1) : digests[i]);
    }
    return findings.outcome("the " + std::to_string(reference.size()) +
                                " digests of the native build (evaluations, descriptions, saves, "
                                "loads, panel lags)",
                            "the same");
}

Outcome matchesNativeBuild(Context& context) {
    std::string problem;
    Workload workload(context.module);
    const std::vector<std::string> digests = workload.digests(problem);
    if (digests.empty()) {
        return fail("the fingerprint's workload", problem);
    }
    if (std::optional<Outcome> written = recorded(digests)) {
        return *written;
    }
    return compared(digests);
}

// The same again with a comma as the process's decimal separator, whatever
// locale the run was started in: what a host's locale must not change.
Outcome matchesInCommaLocale(Context& context) {
    const std::string comma = commaLocaleName(context.conditions.commaLocale);
    const std::string expected = "the native build's digests in the locale " + comma;
    if (std::getenv("DROVEL_FINGERPRINT_OUT") != nullptr) {
        return skip(expected, "recording: the digests come from the run's own locale");
    }
    std::string problem;
    std::vector<std::string> digests;
    {
        const ScopedLocale locale(comma);
        if (!locale.set()) {
            return skip(expected, "this machine has no locale " + comma);
        }
        // Only a locale that is really in effect makes the check mean anything.
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        if (std::strcmp(text, "0,5") != 0) {
            return skip(expected,
                        "the locale writes 0.5 as " + std::string(text) + ", not with a comma");
        }
        Workload workload(context.module);
        digests = workload.digests(problem);
    }
    if (digests.empty()) {
        return fail("the fingerprint's workload", problem);
    }
    Outcome outcome = compared(digests);
    outcome.expected = "in the locale " + comma + ": " + outcome.expected;
    return outcome;
}

} // namespace

std::vector<CheckRow> fingerprintChecks() {
    return {
        {"matches-native-build",
         "Thousands of evaluations, descriptions, saves, loads and panel lags give the digests "
         "recorded from the native build.",
         matchesNativeBuild},
        {"matches-native-build-in-comma-locale",
         "The same digests come in a locale whose decimal point is a comma.", matchesInCommaLocale},
    };
}

} // namespace drovel::checks
