// A static object of the module calls abort() in its destructor, which runs
// as the host unloads the module.
#include <cstdlib>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

struct AbortsWhenDestroyed {
    ~AbortsWhenDestroyed() { std::abort(); }
};

const AbortsWhenDestroyed abortsWhenDestroyed;

} // namespace

constinit const Mutant kMutant = {};

} // namespace drovel::mutants
