// Every build, in every FPU mode, stack alignment and locale, must give the
// same bits as the native build: a fixed workload through the descriptor,
// folded into digests and compared with the recorded ones of the native
// build (tests/conformance/fingerprint.txt).
//
// After a deliberate change of results, record anew from the native build
// with `bash tools/record-fingerprint.sh`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

// The raw bits in hexadecimal, so that no rounding or locale enters the text and 0 differs from
// -0. For example, 1.0 gives 3ff0000000000000. The fixed width of 16 digits keeps the leading
// zeros.
std::string bits(double value) {
    std::uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(word));
    return text;
}

// The same for a float, with 8 digits: 0.25 gives 3e800000.
std::string bits(float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(word));
    return text;
}

// Folds texts into a 64-bit FNV-1a digest.
class Digest {
public:
    void add(const std::string& text) {
        // Bytes are taken as unsigned; where char is signed, a byte above 127 would otherwise be
        // sign-extended and change the upper bits of the digest.
        for (unsigned char c : text) {
            hash_ = (hash_ ^ c) * 0x100000001B3ull;
        }
        // Closes each text with a byte that plain ASCII text never holds, so "ab" then "c" gives
        // another digest than "a" then "bc".
        hash_ = (hash_ ^ 0xFF) * 0x100000001B3ull;
        ++count_;
    }
    // One line of the recorded file: name, number of texts added, digest. The count tells a
    // workload that changed in size from one whose results changed.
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

// A deterministic source of test values, the same on every build.
class Sequence {
public:
    // The unsigned state wraps modulo 2^64 by definition, alike on every platform. The shift keeps
    // the upper 31 bits, so results lie below 2^31. Each call advances the state, so an added or
    // removed call changes all later values and with them the digests.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Takes the bits as a float rather than converting the number, so subnormals, infinity and NaN
    // all occur. Callers that cannot use a NaN replace it.
    float anyFloat() {
        std::uint32_t word = next();
        float value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }

private:
    std::uint64_t state_ = 20261218;
};

// Decimal texts of every shape the reader meets: short and long mantissas,
// signs, exponents near both ends of the range.
std::string decimalText(Sequence& sequence) {
    std::string text = sequence.next() % 4 == 0 ? "-" : "";
    // From 1 to 24 digits, with the point before any of them. When point equals digits the loop
    // never reaches it and the text has none; when it is 0 the text begins with the point.
    const int digits = 1 + static_cast<int>(sequence.next() % 24);
    const int point = static_cast<int>(sequence.next() % (digits + 1));
    for (int i = 0; i < digits; ++i) {
        if (i == point) {
            text += '.';
        }
        text += static_cast<char>('0' + sequence.next() % 10);
    }
    if (sequence.next() % 3 == 0) {
        // The exponent runs from -350 to 349, past both ends of what a double can hold, so
        // overflow and underflow occur as well.
        text += "e" + std::to_string(static_cast<int>(sequence.next() % 700) - 350);
    }
    return text;
}

class Fingerprint : public HandlerTest {
protected:
    std::vector<std::string> lines;

    std::string motionText(const host::Motion& motion) {
        std::string text;
        for (const auto& vector : {motion.position, motion.rotation, motion.scaling}) {
            // A vector that was not written gets a dash, so that it cannot be taken for one
            // written with zeros.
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

    // Eight lags, each with and without the lag control, give the sixteen digests evaluate.0 to
    // evaluate.15. Every digest covers 134 evaluations of a new instance.
    void evaluations() {
        const ItemId follower = host.scene.addObject("Follower");
        const ItemId leader = host.scene.addObject("Leader");
        const ItemId control = host.scene.addObject("LagCtl");
        // Keys from plain arithmetic only: the C libraries' sin and cos
        // differ in their last bits between platforms, and this is about
        // the module's bits, not the test's.
        for (int k = -2; k <= 12; ++k) {
            // The keys run from -2/3 to 4 seconds, while the evaluations below go on to 130 /
            // 29.97, about 4.34, and so also read beyond the last key.
            const double t = k / 3.0;
            for (int channel = 0; channel < host::ChannelCount; ++channel) {
                host.scene.setKey(leader, channel, t, (t * t * 0.37 - channel * 1.3) / 7.0,
                                  k % 2 ? host::Interpolation::Smooth : host::Interpolation::Linear);
                host.scene.setKey(follower, channel, t, (t + channel) / 3.0);
            }
            // Only Z is keyed, since that is what gives the lag. It goes from about -0.85 at k =
            // -2 to about 2.61 at k = 4, so the control runs meet lags that look ahead as well as
            // ones that clamp to 0.
            host.scene.setKey(control, host::Z, t, 0.3 + (k % 5) * 0.61 - t * 0.1,
                              host::Interpolation::Smooth);
        }
        // 0.1 and 1/3 have no exact binary form, 1e-40 is subnormal as a float and would vanish in
        // a mode that flushes such values to zero, and 3.5 clamps the time for the greater part of
        // the run.
        const float lags[] = {0.25f, 0.1f, 1.0f / 3.0f, -0.7f, 1e-8f, 1e-40f, 3.5f, 0.0f};
        const std::uint16_t masks[] = {0, 0x1FF, 0x0AA, 0xFE00};
        int config = 0;
        for (float lag : lags) {
            for (int useControl = 0; useControl < 2; ++useControl) {
                void* instance = create();
                fields(instance).lagRate = lag;
                std::strcpy(fields(instance).referenceName, "Leader");
                std::strcpy(fields(instance).ctrlName, useControl ? "LagCtl" : "");
                // config / 2 gives both runs of one lag the same mask, and the masks repeat after
                // four lags: runs 0 and 1 use 0, runs 2 and 3 use 0x1FF, and runs 8 and 9 use 0
                // again.
                fields(instance).elementMask = masks[(config / 2) % 4];
                Digest digest;
                for (int k = -3; k <= 130; ++k) {
                    const double t = k / 29.97;
                    host.trace.clear();
                    const host::Motion motion = handler.evaluate(instance, follower, t);
                    // The calls added below carry the delayed time as text, so that time is
                    // covered even where the mask hides the reference's values.
                    std::string text = bits(t) + motionText(motion);
                    for (const std::string& call : host.trace.startingWith("itemParam(")) {
                        text += " " + call;
                    }
                    digest.add(text);
                }
                lines.push_back(digest.line("evaluate." + std::to_string(config++)));
            }
        }
    }

    void descriptions() {
        // Each part of the workload starts a sequence of its own, so a change to the draws in one
        // part leaves the digests of the others alone.
        Sequence sequence;
        void* instance = create();
        for (int block = 0; block < 10; ++block) {
            Digest digest;
            for (int i = 0; i < 200; ++i) {
                float lag = sequence.anyFloat();
                if (std::isnan(lag)) {
                    // A NaN is replaced by a value made from the loop counter, which keeps the
                    // number of draws the same.
                    lag = static_cast<float>(i) / 7.0f;
                }
                fields(instance).lagRate = lag;
                digest.add(bits(lag) + handler.describe(instance));
            }
            lines.push_back(digest.line("describe." + std::to_string(block)));
        }
    }

    void savesAndLoads() {
        Sequence sequence;
        void* instance = create();
        for (int block = 0; block < 5; ++block) {
            Digest saves;
            Digest loads;
            for (int i = 0; i < 200; ++i) {
                float lag = sequence.anyFloat();
                if (std::isnan(lag)) {
                    lag = -static_cast<float>(i) / 3.0f;
                }
                fields(instance).lagRate = lag;
                // Keeps 16 bits of the draw, so bits that belong to no channel are set as well and
                // have to be saved the same way everywhere.
                fields(instance).elementMask = static_cast<std::uint16_t>(sequence.next());
                std::string text;
                for (const host::WrittenLine& line : handler.saveLines(instance)) {
                    // The length is folded in beside the text, so a wrong length changes the
                    // digest even when the characters are right.
                    text += line.text + "/" + std::to_string(line.length) + " ";
                }
                saves.add(text);

                // The items of a braced list are evaluated from left to right, so the lag text is
                // drawn before the element text on every build. As arguments of an ordinary call
                // their order would be open.
                handler.loadLines(instance, {"DROVEL_START", "LAG_RATE " + decimalText(sequence),
                                             "ELEMENT " + decimalText(sequence), "DROVEL_END"});
                loads.add(bits(fields(instance).lagRate) + " " +
                          std::to_string(fields(instance).elementMask));
            }
            lines.push_back(saves.line("save." + std::to_string(block)));
            lines.push_back(loads.line("load." + std::to_string(block)));
        }
    }

    // The lag the animator types, narrowed to the instance's float.
    void panelLags() {
        host::HeadlessPanelService panels(host);
        Sequence sequence;
        void* instance = create();
        Digest digest;
        for (int i = 0; i < 300; ++i) {
            std::uint64_t word = (static_cast<std::uint64_t>(sequence.next()) << 32) | sequence.next();
            double typed;
            std::memcpy(&typed, &word, sizeof typed);
            // Every third value is an ordinary lag from 0 to about 102 seconds; the others are raw
            // bit patterns, many of them far outside the range of a float.
            if (i % 3 == 0) {
                typed = static_cast<double>(sequence.next() % 100000) / 977.0;
            }
            panels.script = host::AnimatorScript().type("LAGRATE", typed);
            const int result = host::openOptionsPanel(module(), host, instance);
            // The panel's result is recorded with the stored lag, so a value that is refused and
            // one that is accepted do not look alike.
            digest.add(bits(typed) + " " + std::to_string(result) + " " +
                       bits(fields(instance).lagRate));
        }
        lines.push_back(digest.line("panel.0"));
    }
};

std::string fingerprintPath() {
    return std::string(DROVEL_SOURCE_DIR) + "/tests/conformance/fingerprint.txt";
}

TEST_F(Fingerprint, MatchesTheNativeBuild) {
    // Has to run before the trace is switched off, because its digests include the traced calls.
    // The order of the four parts is also the order of the lines in the recorded file.
    evaluations();
    host.trace.enabled = false; // the rest needs no trace, and is long
    descriptions();
    savesAndLoads();
    panelLags();

    if (const char* out = std::getenv("DROVEL_FINGERPRINT_OUT")) {
        std::ofstream file(out, std::ios::binary);
        for (const std::string& line : lines) {
            file << line << "\n";
        }
        // Skipping leaves the test here, so a recording run never reaches the comparison and is
        // not counted as a pass.
        GTEST_SKIP() << "recorded " << lines.size() << " digests in " << out;
    }

    std::ifstream file(fingerprintPath(), std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << fingerprintPath();
    std::vector<std::string> recorded;
    for (std::string line; std::getline(file, line);) {
        recorded.push_back(line);
    }
    // Compares 37 lines in order: 16 for evaluate, 10 for describe, 10 for save and load, and 1
    // for panel. A missing or extra line fails as well as a changed one.
    EXPECT_EQ(lines, recorded) << "results differ from the native build's";
}

// A run in a comma-decimal locale only means something if the locale is
// really in effect.
TEST(ProcessLocale, IsInEffectWhenOneWasGiven) {
    if (processLocale().empty()) {
        GTEST_SKIP() << "running in the C locale";
    }
    char text[16];
    // snprintf takes its decimal point from the current locale, so this shows what is in effect
    // and not just what was asked for. A locale that uses a point fails here.
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    EXPECT_STREQ(text, "0,5") << "locale " << processLocale();
}

} // namespace
} // namespace drovel::test
