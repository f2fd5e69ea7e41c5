// The simulator's scene-file parser on any text, then what the simulator does
// with a scene it accepts: the module (linked into this program) loads each
// follower's settings block, the scene is evaluated, and every follower's
// block is saved back into the scene.
//
// Bad input must end in a SceneError (or a SimulatorError for a scene the
// module cannot serve) and nothing else: any other exception, a crash or a
// sanitizer report is a fault. Beyond that, a scene accepted is written and
// read back to the same scene: writeScene's text parses, and writing that
// again gives the same bytes; each object's name, escaped for the SVG, is
// valid UTF-8 with nothing that XML text cannot hold. Only scenes of a few
// frames are run whole, so that an input of a million frames costs no more
// than one of two, and the chain of motions one frame may ask for is held
// short: a follower that trails itself reaches back from a late frame one lag
// at a time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/svg_plot.h"
#include "host/cli/utf8_text.h"
#include "host/simulator/scene_file.h"
#include "host/simulator/simulator.h"
#include "host/testhost/module_library.h"

extern "C" const DrovelModuleDescriptor _mod_descrip;

namespace {

using drovel::simulator::SceneError;
using drovel::simulator::SceneFile;

constexpr long kFramesRunWhole = 48;
constexpr std::size_t kRequestDepth = 4096;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "scene_file: %s\n", what.c_str());
    std::abort();
}

const drovel::testhost::ModuleLibrary& module() {
    static const auto linked = drovel::testhost::ModuleLibrary::linkedIn(_mod_descrip, "linked-in");
    return *linked;
}

// writeScene, or nothing for a scene that the form cannot hold.
bool written(const SceneFile& scene, std::string& text) {
    try {
        text = drovel::simulator::writeScene(scene);
        return true;
    } catch (const SceneError&) {
        return false;
    }
}

void checkRoundTrip(const SceneFile& scene) {
    std::string text;
    if (!written(scene, text)) {
        return;
    }
    SceneFile again;
    try {
        again = drovel::simulator::parseScene(text, "written");
    } catch (const SceneError& error) {
        fail(std::string("what writeScene wrote does not parse: ") + error.what());
    }
    std::string twice;
    if (!written(again, twice) || twice != text) {
        fail("writing a scene read back from writeScene gave other text");
    }
}

void checkNamesForXml(const SceneFile& scene) {
    for (const auto& object : scene.objects) {
        const std::string text = drovel::cli::escapeXml(object.name);
        if (drovel::cli::asValidUtf8(text) != text) {
            fail("an escaped name is no valid UTF-8");
        }
        for (char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == '"' ||
                c == '\'') {
                fail("an escaped name holds a byte that XML text cannot hold as itself");
            }
        }
    }
}

void simulate(SceneFile scene) {
    try {
        drovel::simulator::Simulator simulator(module(), std::move(scene));
        simulator.host().trace.enabled = false;
        simulator.setRequestDepthLimit(kRequestDepth);
        const SceneFile& s = simulator.scene();
        const long long frames = static_cast<long long>(s.lastFrame) - s.firstFrame;
        if (frames >= 0 && frames < kFramesRunWhole) {
            simulator.run([](int, const std::vector<drovel::simulator::Pose>&) {});
        } else {
            simulator.evaluateFrame(s.firstFrame);
            simulator.evaluateFrame(s.lastFrame);
        }
        for (const auto& follower : simulator.followers()) {
            simulator.describe(follower);
        }
        checkRoundTrip(simulator.savedScene());
    } catch (const SceneError&) {
    } catch (const drovel::simulator::SimulatorError&) {
        // A scene the module cannot serve, a motion that is not finite, a
        // chain of motions deeper than kRequestDepth.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SceneFile scene;
    try {
        scene = drovel::simulator::parseScene(text, "fuzz");
    } catch (const SceneError&) {
        return 0;
    }
    checkRoundTrip(scene);
    checkNamesForXml(scene);
    simulate(std::move(scene));
    return 0;
}
