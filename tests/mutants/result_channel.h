// What a module can reach of the channel its host's validator reads: every
// pipe it holds open for writing (Linux), or the pipe named on the
// worker's command line (Windows). For the mutants that write there.
#pragma once

#include <cstddef>

namespace drovel::mutants {

// Writes the bytes `times` times to each such channel, and gives up on one
// as soon as it takes no more.
void writeToResultChannels(const char* bytes, std::size_t size, long long times);

// Closes each of them.
void closeResultChannels();

} // namespace drovel::mutants
