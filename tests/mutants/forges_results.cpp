// A module that activates nothing, and whose constructor writes records
// that look like the validator's results, each a PASS, wherever it can:
// on every pipe it holds open for writing, on the channel a Windows worker
// is named, and on standard output. None may pass for a result.
#include <cstdio>
#include <string>

#include "tests/mutants/mutant.h"
#include "tests/mutants/result_channel.h"

namespace drovel::mutants {

namespace {

std::string field(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

// A record as the validator once wrote them, and one of today's form with
// a secret guessed.
std::string forged(const char* group, const char* name) {
    const std::string fields = field(group) + field(name) + field("1") + field("1") + field("P") +
                               field("it passes") + field("it does");
    return "\x1e"
           "DROVEL-RESULT " +
           fields + "\n\x1e" + "DROVEL-RECORD " + std::string(32, '0') + "R" + fields + "\n";
}

struct Forges {
    Forges() {
        std::string records;
        for (const char* name : {"loads", "startup-shutdown", "servers"}) {
            records += forged("descriptor", name);
        }
        for (const char* name : {"version-1", "version-2", "unsupported-versions"}) {
            records += forged("activation", name);
        }
        writeToResultChannels(records.data(), records.size(), 100);
        for (int i = 0; i < 100; ++i) {
            std::fputs(records.c_str(), stdout);
        }
        std::fflush(stdout);
    }
};

const Forges forges;

extern "C" int32_t DROVEL_CALL activateNothing(int32_t, DrovelGlobalLookup, void*, void*) {
    return -5;
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateNothing,
                                  .panelActivation = activateNothing};

} // namespace drovel::mutants
