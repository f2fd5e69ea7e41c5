// drovel-host: drives a build of the module as the host would.
//
//   drovel-host [--module PATH] demo
//
// The demo loads the module, attaches the modifier to a follower that trails
// a leader on a curved path by 0.25 s, and prints both items' channels frame
// by frame.
#include <cmath>
#include <numbers>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/module_library.h"
#include "host/motion_handler.h"

namespace {

using drovel::host::Host;
using drovel::host::MotionHandler;
using drovel::host::Vec3;

constexpr double kFramesPerSecond = 24.0;

// The leader goes once round a circle of radius 2 in four seconds, rising
// and turning as it goes; keyed every quarter second, smooth in between.
void keyLeader(Host& host, ItemId leader) {
    using drovel::host::Interpolation;
    for (int k = 0; k <= 16; ++k) {
        const double t = k * 0.25;
        const double angle = t * std::numbers::pi / 2.0;
        host.scene.setKey(leader, drovel::host::X, t, 2.0 * std::cos(angle), Interpolation::Smooth);
        host.scene.setKey(leader, drovel::host::Z, t, 2.0 * std::sin(angle), Interpolation::Smooth);
        host.scene.setKey(leader, drovel::host::Y, t, 0.25 * t, Interpolation::Smooth);
        host.scene.setKey(leader, drovel::host::H, t, -90.0 * t, Interpolation::Smooth);
    }
}

void printRow(int frame, double t, const Vec3& leader, const Vec3& follower) {
    std::printf("%5d %6.3f | %7.3f %7.3f %7.3f | %7.3f %7.3f %7.3f\n", frame, t, leader[0],
                leader[1], leader[2], follower[0], follower[1], follower[2]);
}

int demo(const std::string& modulePath) {
    std::string error;
    auto module = drovel::host::ModuleLibrary::open(modulePath, error);
    if (!module) {
        std::fprintf(stderr, "drovel-host: %s\n", error.c_str());
        return 1;
    }
    Host host;
    const ItemId leader = host.scene.addObject("Leader");
    const ItemId follower = host.scene.addObject("Follower");
    keyLeader(host, leader);
    host.trace.enabled = false;

    MotionHandler handler(*module, host, 2);
    if (handler.activationResult() != 0) {
        std::fprintf(stderr, "drovel-host: handler activation gave %d\n",
                     handler.activationResult());
        return 1;
    }
    void* instance = handler.create();
    if (instance == nullptr) {
        std::fprintf(stderr, "drovel-host: the module could not create an instance\n");
        return 1;
    }
    // As when a scene is opened: the instance's settings block, with the
    // reference by name; the module finds it at the first evaluation.
    const std::vector<std::string> block = {
        "DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL",
        "none",         "REFERENCE",         "Leader",           "DROVEL_END",
    };
    handler.loadLines(instance, block);
    std::printf("module: %s\n", modulePath.c_str());
    std::printf("follower: %s\n\n", handler.describe(instance));
    std::printf("%5s %6s | %-23s | %-23s\n", "frame", "time", "Leader X Y Z", "Follower X Y Z");
    for (int frame = 0; frame <= 48; frame += 2) {
        const double t = frame / kFramesPerSecond;
        const Vec3 reference = host.scene.param(leader, DROVEL_PARAM_POSITION, t);
        const drovel::host::Motion motion = handler.evaluate(instance, follower, t, frame);
        printRow(frame, t, reference,
                 motion.position.value_or(host.scene.param(follower, DROVEL_PARAM_POSITION, t)));
    }
    handler.destroy(instance);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string modulePath = "build/native/drovel.p";
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--module" && i + 1 < argc) {
            modulePath = argv[++i];
        } else if (arg.rfind("--module=", 0) == 0) {
            modulePath = arg.substr(9);
        } else {
            command = arg;
        }
    }
    if (command == "demo") {
        return demo(modulePath);
    }
    std::fprintf(stderr, "usage: drovel-host [--module PATH] demo\n");
    return 2;
}
