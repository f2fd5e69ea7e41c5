// The host simulator: a scene file's objects in the host, an instance of the
// modifier for every object that carries one, and the evaluation of the
// scene frame by frame as the host does it.
//
// A follower's motion at a time is its own keyframes, then its modifier. The
// motion that the host reports for any item (itemParam) is the item's
// modified motion, so a follower may trail another follower. Each item's
// motion is worked out once per time as long as no settings change: the
// lag times a chain asks for are mostly earlier frames' times, so a chain
// of d followers with lags of whole frames costs d evaluations a frame. An
// item whose motion is asked for while it is itself being evaluated (a
// cycle of references) gets its keyframed motion there, with a warning.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/module_library.h"
#include "host/motion_handler.h"
#include "host/scene_file.h"

namespace drovel::host {

// An item's position, rotation and scaling at one time.
struct Pose {
    std::array<Vec3, 3> group{}; // by group: position, rotation, scaling
    double channel(int c) const { return group[c / 3][c % 3]; }
};

// One object over the frame range.
struct Track {
    std::string name;
    bool follower = false;
    // The object whose motion the modifier read as its reference (its
    // rotation at the lag time), if it read one.
    std::optional<std::size_t> reference;
    std::vector<Pose> poses; // one per frame
};

struct RunResult {
    double fps = 24.0;
    int firstFrame = 0;
    std::vector<Track> tracks; // in the scene's object order
    std::size_t frameCount() const { return tracks.empty() ? 0 : tracks.front().poses.size(); }
    int frame(std::size_t index) const { return firstFrame + static_cast<int>(index); }
    double time(std::size_t index) const { return frame(index) / fps; }
};

// The module cannot serve the scene: no such server, an activation that
// failed, an instance it could not make.
class SimulatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Simulator {
public:
    struct Follower {
        std::size_t object; // index in scene().objects
        ItemId item;
        void* instance;
        const MotionHandler* handler;
    };

    // Activates the module's motion handler (interface version 2) for each
    // modifier name the scene uses, makes an instance per follower and loads
    // its settings block into it. Throws SimulatorError.
    Simulator(const ModuleLibrary& module, SceneFile scene);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const SceneFile& scene() const { return scene_; }
    Host& host() { return host_; }
    const ModuleLibrary& module() const { return module_; }
    const std::vector<Follower>& followers() const { return followers_; }
    // The first follower of that name, or null.
    const Follower* follower(std::string_view name) const;
    // The first object of that name, or 0.
    ItemId itemOf(std::string_view name) const;

    // Every object's pose at the frame, in the scene's object order.
    std::vector<Pose> evaluateFrame(int frame);
    // The whole frame range.
    RunResult run();
    // The pose the host reports for an item at a time: a follower's with its
    // modifier applied, worked out once per time until forgetPoses.
    Pose poseOf(ItemId item, double time);
    // After anything that may change what the modifiers give.
    void forgetPoses() { memo_.clear(); }

    // Opens the follower's options panel as the host does (the options
    // server of its modifier, interface version 1) with the panel service
    // the host provides; the activation's result, -1 when the module has no
    // such server.
    int openOptions(const Follower& follower);

    // The modifier's description line of a follower.
    std::string describe(const Follower& follower) const;
    // The scene with every follower's settings block as its module saves it
    // now. Throws SceneError for a block the scene file cannot hold.
    SceneFile savedScene() const;

    // Said once each: every cycle of references, every follower whose
    // modifier found no reference object.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // How many times the module's evaluation has been called.
    std::size_t evaluations() const { return evaluations_; }

private:
    void start();
    void releaseInstances();
    const Follower* followerOfItem(ItemId item) const;
    Pose keyframed(ItemId item, double time) const;
    Pose evaluateFollower(const Follower& follower, double time);
    void warnCycle(ItemId item);
    void warnOnce(const std::string& key, std::string message);
    std::string nameOf(ItemId item) const;

    const ModuleLibrary& module_;
    SceneFile scene_;
    Host host_;
    std::map<std::string, std::unique_ptr<MotionHandler>> handlers_; // by server name
    std::vector<Follower> followers_;

    // The poses worked out so far, by item and the bits of the time.
    struct PoseKeyHash {
        std::size_t operator()(const std::pair<ItemId, std::uint64_t>& key) const {
            return std::hash<std::uint64_t>()(key.second * 0x9E3779B97F4A7C15ull ^ key.first);
        }
    };
    std::unordered_map<std::pair<ItemId, std::uint64_t>, Pose, PoseKeyHash> memo_;
    std::unordered_map<ItemId, std::size_t> followerOfItem_; // item -> index in followers_
    std::vector<ItemId> evaluating_;                 // the followers being evaluated, outermost first
    std::map<ItemId, ItemId> referenceRead_;         // follower -> the item it read as reference
    std::vector<std::string> warnings_;
    std::set<std::string> warned_; // what has been warned of
    std::size_t evaluations_ = 0;
};

} // namespace drovel::host
