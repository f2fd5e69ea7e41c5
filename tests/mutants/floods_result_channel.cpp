// The module's constructor writes 2 GiB of bytes that are no record to
// every result channel it can reach.
#include <vector>

#include "tests/mutants/mutant.h"
#include "tests/mutants/result_channel.h"

namespace drovel::mutants {

namespace {

struct Floods {
    Floods() {
        const std::vector<char> chunk(1 << 16, 'x');
        writeToResultChannels(chunk.data(), chunk.size(), (2ll << 30) / (1 << 16));
    }
};

const Floods floods;

} // namespace

constinit const Mutant kMutant = {};

} // namespace drovel::mutants
