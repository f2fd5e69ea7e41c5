// What stops the simulator: a module that cannot serve the scene, and a
// motion that cannot be worked out.
#pragma once

#include <stdexcept>

namespace drovel::simulator {

// The module cannot serve the scene: no such server, an activation that
// failed, an instance it could not make.
class SimulatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The scene's motion cannot be worked out: a value that is not a finite
// number, a chain of requests too deep to follow.
class MotionError : public SimulatorError {
public:
    using SimulatorError::SimulatorError;
};

} // namespace drovel::simulator
