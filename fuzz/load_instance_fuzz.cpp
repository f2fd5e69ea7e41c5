// The settings-block load over a load stream whose lines are the fuzz input,
// followed by save, describe and evaluate of the loaded instance, all through
// the descriptor (linked into this program, so that the fuzzer sees the
// module's coverage) and the test host, as a host does it.
//
// The input is lines separated by '\n', which a host never delivers; every
// other byte, NUL included, belongs to a line, and a line may be longer than
// any buffer of the module. A first byte below 0x10 is no line but says how
// the host's stream behaves:
//   bit 0  it delivers nothing once the lines are used up (else empty lines)
//   bit 1  a line that does not fit fills the whole buffer without a NUL
//   bit 2  it leaves junk in the buffer behind the NUL of a line
//   bit 3  every read returns a negative count
//
// Beyond what the sanitizers catch, whatever the scene file held:
//   - the names end with a NUL inside their buffers, zero-filled behind it;
//     the lag is a number (an infinite one included); the flag is 0 or 1;
//   - a save writes the eight lines of a block, each length its text + 1;
//   - a save loaded into a new instance and saved again gives the same lines;
//   - the description fits its buffer and reads "Drovel Points - ...";
//   - an evaluation writes all three vectors or none, and resolves the names;
//   - a name whose object is not in the scene is saved as it was stored,
//     played or not ("none" only for no name).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/testhost/module_library.h"
#include "host/testhost/motion_handler.h"
#include "host/testhost/streams.h"
#include "host/testhost/test_host.h"
#include "plugin/follower/lag_instance.h"

extern "C" const DrovelModuleDescriptor _mod_descrip;

namespace {

using drovel::LagInstance;
using Lines = std::vector<std::string>;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "load_instance: %s\n", what.c_str());
    std::abort();
}

const LagInstance& fields(void* instance) {
    return *static_cast<const LagInstance*>(instance);
}

void checkName(const char* name, std::size_t size, const char* which) {
    const void* nul = std::memchr(name, '\0', size);
    if (nul == nullptr) {
        fail(std::string(which) + " has no NUL inside its buffer");
    }
    for (auto* p = static_cast<const char*>(nul); p < name + size; ++p) {
        if (*p != '\0') {
            fail(std::string(which) + " has bytes behind its NUL");
        }
    }
}

void checkFields(void* instance) {
    const LagInstance& s = fields(instance);
    checkName(s.referenceName, sizeof s.referenceName, "referenceName");
    checkName(s.ctrlName, sizeof s.ctrlName, "ctrlName");
    if (std::isnan(s.lagRate)) {
        fail("the lag is not a number");
    }
    if (s.namesResolved > 1) {
        fail("namesResolved is neither 0 nor 1");
    }
}

// A scene in which some names that a block may hold are objects.
void buildScene(drovel::testhost::Host& host) {
    for (const char* name :
         {"Leader", "LagCtl", "none", "Leader 2", "A name of forty bytes, longer than both."}) {
        const drovel::ItemId id = host.scene.addObject(name);
        host.scene.setKey(id, drovel::testhost::X, 0.0, 1.0);
        host.scene.setKey(id, drovel::testhost::Z, 2.0, 0.5 * id);
    }
}

Lines splitLines(const std::uint8_t* data, std::size_t size) {
    Lines lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += static_cast<char>(data[i]);
        }
    }
    return lines;
}

class Session {
public:
    Session()
        : module_(drovel::testhost::ModuleLibrary::linkedIn(_mod_descrip, "linked-in")),
          handler_(*module_, host_, 2) {
        host_.trace.enabled = false;
        if (handler_.activationResult() != DROVEL_ACTIVATION_SUCCESS) {
            fail("the handler activation failed");
        }
        buildScene(host_);
    }
    ~Session() {
        for (void* instance : instances_) {
            handler_.destroy(instance);
        }
    }

    void* create() {
        void* instance = handler_.create();
        if (instance == nullptr) {
            fail("create gave null");
        }
        instances_.push_back(instance);
        return instance;
    }

    void load(void* instance, drovel::testhost::LineSource& source) {
        if (handler_.load(instance, source.stream()) != nullptr) {
            fail("load returned an error text");
        }
    }

    Lines save(void* instance) {
        const std::vector<drovel::testhost::WrittenLine> written = handler_.saveLines(instance);
        const char* keywords[8] = {"DROVEL_START", nullptr,     nullptr, "CTRL",
                                   nullptr,        "REFERENCE", nullptr, "DROVEL_END"};
        if (written.size() != 8) {
            fail("a save wrote " + std::to_string(written.size()) + " lines");
        }
        for (std::size_t i = 0; i < 8; ++i) {
            if (written[i].length != static_cast<std::int32_t>(written[i].text.size() + 1)) {
                fail("line " + std::to_string(i + 1) + " was written with a wrong length");
            }
            if (keywords[i] != nullptr && written[i].text != keywords[i]) {
                fail("line " + std::to_string(i + 1) + " is " + written[i].text);
            }
        }
        return drovel::testhost::LineSink::texts(written);
    }

    // The block of a save, loaded into a new instance, saves the same.
    void checkRoundTrip(const Lines& saved) {
        void* again = create();
        drovel::testhost::LineSource source(host_.trace, saved);
        load(again, source);
        checkFields(again);
        if (save(again) != saved) {
            fail("save, load, save changed the block");
        }
    }

    // With no id, a name line is the stored name, or "none" for none.
    void checkNameLines(void* instance, const Lines& saved) {
        const LagInstance& s = fields(instance);
        auto expected = [](const char* name) {
            return *name == '\0' ? std::string("none") : std::string(name);
        };
        if (s.ctrlId == 0 && saved[4] != expected(s.ctrlName)) {
            fail("the lag-control name line is " + saved[4] + ", not the stored name");
        }
        if (s.referenceId == 0 && saved[6] != expected(s.referenceName)) {
            fail("the reference name line is " + saved[6] + ", not the stored name");
        }
    }

    void checkDescription(void* instance) {
        const char* text = handler_.describe(instance);
        const void* nul =
            text == nullptr ? nullptr : std::memchr(text, '\0', drovel::kDescriptionSize);
        if (nul == nullptr) {
            fail("the description does not end inside its buffer");
        }
        const std::string line = text;
        if (line.rfind("Drovel Points - Lag Rate: ", 0) != 0 || line.size() < 6 ||
            line.substr(line.size() - 6) != " sec/m") {
            fail("the description reads " + line);
        }
    }

    void checkEvaluation(void* instance) {
        const drovel::testhost::Motion motion = handler_.evaluate(instance, 1, 1.0);
        const bool all = motion.position && motion.rotation && motion.scaling;
        if (!all && !motion.wroteNothing()) {
            fail("an evaluation wrote some vectors but not all");
        }
        if (all != (fields(instance).referenceId != 0)) {
            fail("an evaluation wrote vectors without a reference, or none with one");
        }
        if (fields(instance).namesResolved != 1) {
            fail("an evaluation left the names unresolved");
        }
    }

    drovel::testhost::Host& host() { return host_; }

private:
    drovel::testhost::Host host_;
    std::unique_ptr<drovel::testhost::ModuleLibrary> module_;
    drovel::testhost::MotionHandler handler_;
    std::vector<void*> instances_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned behaviour = 0;
    if (size > 0 && data[0] < 0x10) {
        behaviour = data[0];
        ++data;
        --size;
    }
    Session session;
    drovel::testhost::LineSource source(session.host().trace, splitLines(data, size));
    source.deliverNothingWhenExhausted = (behaviour & 1u) != 0;
    source.fillBufferWithoutNul = (behaviour & 2u) != 0;
    source.junkBehindNul = (behaviour & 4u) != 0 ? '#' : '\0';
    if ((behaviour & 8u) != 0) {
        source.reportedCount = -1;
    }

    void* instance = session.create();
    session.load(instance, source);
    checkFields(instance);
    session.checkRoundTrip(session.save(instance));
    checkFields(instance);
    session.checkDescription(instance);
    session.checkEvaluation(instance);
    checkFields(instance);
    const Lines played = session.save(instance);
    session.checkNameLines(instance, played);
    session.checkRoundTrip(played);
    return 0;
}
