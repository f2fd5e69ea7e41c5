// A scene file's objects in the host, and an instance of the modifier for
// every object that carries one: made and loaded as the host does when it
// opens the scene, described, saved, and given to the options panel.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulator/pose.h"
#include "host/simulator/scene_file.h"
#include "host/simulator/simulator_error.h"
#include "host/testhost/module_library.h"
#include "host/testhost/motion_handler.h"
#include "host/testhost/test_host.h"

namespace drovel::simulator {

// An object that carries a modifier, and its instance.
struct Follower {
    std::size_t object; // index in scene().objects
    ItemId item;
    void* instance;
    const testhost::MotionHandler* handler;
};

class SceneInstances {
public:
    static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

    // Activates the module's motion handler (interface version 2) for each
    // modifier name the scene uses, makes an instance per follower and loads
    // its settings block into it. Throws SimulatorError.
    SceneInstances(const testhost::ModuleLibrary& module, SceneFile scene);
    ~SceneInstances();
    SceneInstances(const SceneInstances&) = delete;
    SceneInstances& operator=(const SceneInstances&) = delete;

    const SceneFile& scene() const { return scene_; }
    testhost::Host& host() { return host_; }
    const testhost::Host& host() const { return host_; }
    const testhost::ModuleLibrary& module() const { return module_; }
    const std::vector<Follower>& followers() const { return followers_; }
    // The first follower of that name, or null.
    const Follower* follower(std::string_view name) const;
    // The first object of that name, or 0.
    ItemId itemOf(std::string_view name) const;
    // The follower (index in followers()) of an item; kNoIndex for none.
    std::size_t followerIndex(ItemId item) const {
        return item < followerOfItem_.size() ? followerOfItem_[item] : kNoIndex;
    }
    // The index in followers() of one of them.
    std::size_t indexOf(const Follower& follower) const {
        return static_cast<std::size_t>(&follower - followers_.data());
    }
    // The object (index in scene().objects) of an item; none for no object.
    std::optional<std::size_t> objectOf(ItemId item) const;

    // The item's keyframed motion at a time.
    Pose keyframed(ItemId item, double time) const;
    // The item as a message names it.
    std::string nameOf(ItemId item) const;
    // The frame the host would give for that time.
    int frameOfTime(double time) const;

    // Opens the follower's options panel as the host does (the options
    // server of its modifier, interface version 1) with the panel service
    // the host provides; the activation's result, -1 when the module has no
    // such server.
    int openOptions(const Follower& follower) const;
    // The modifier's description line of a follower.
    std::string describe(const Follower& follower) const;
    // The scene with every follower's settings block as its module saves it
    // now. Throws SceneError for a block the scene file cannot hold.
    SceneFile savedScene() const;

private:
    void start();
    void releaseInstances();

    const testhost::ModuleLibrary& module_;
    SceneFile scene_;
    testhost::Host host_;
    std::map<std::string, std::unique_ptr<testhost::MotionHandler>> handlers_; // by server name
    std::vector<Follower> followers_;
    std::vector<std::size_t> followerOfItem_; // by item id: index in followers_, or kNoIndex
    std::vector<std::size_t> objectOfItem_;   // by item id: index in scene_.objects, or kNoIndex
};

} // namespace drovel::simulator
