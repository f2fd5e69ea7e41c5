// The module ends the host's process as it loads: a static constructor
// calls exit(0), before the host has read its descriptor.
#include <cstdlib>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

struct EndsTheProcess {
    EndsTheProcess() { std::exit(0); }
};

const EndsTheProcess endsTheProcess;

} // namespace

constinit const Mutant kMutant = {};

} // namespace drovel::mutants
