// The module's constructor closes what it finds open beyond the standard
// streams, as a program that is to run alone may: the result channel too.
#include "tests/mutants/mutant.h"
#include "tests/mutants/result_channel.h"

namespace drovel::mutants {

namespace {

struct Closes {
    Closes() { closeResultChannels(); }
};

const Closes closes;

} // namespace

constinit const Mutant kMutant = {};

} // namespace drovel::mutants
