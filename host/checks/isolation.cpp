/*
 * Turns the outcome of a check run in another process into bytes, reads those bytes back, and
 * settles the verdict from them and from how the process ended. On the sending side runWorker
 * writes a Ready mark, then one encoded result per step, then an Unloaded mark. On the receiving
 * side ChannelReader gathers bytes in a buffer as they come, moves whole records to a queue and
 * counts the rest as junk, and next() hands the queue out in order. The encoder and takeOne share
 * one layout, so a change to the marker, the secret's length or the field order has to be made in
 * both. verdictOf then weighs the result against junk, time limit, exit status and leftover
 * processes.
 */
#include "host/checks/isolation.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <string_view>

namespace drovel::checks {

namespace {

// The literal is split after the escape because D is a hexadecimal digit: in one piece, "\x1eD"
// would be read as one longer escape.
constexpr std::string_view kMarker = "\x1e"
                                     "DROVEL-RECORD ";
constexpr std::size_t kSecretLength = 32;
// The most of one result's text that a record carries.
constexpr std::size_t kLongestText = kLargestRecord / 4;

// The field "abc" becomes "3:abc" and an empty one "0:". With the length in front, a colon, a line
// break or even the marker within the text needs no escaping.
void addField(std::string& record, std::string_view field) {
    record += std::to_string(field.size());
    record += ':';
    record += field;
}

// The view points into the caller's text, so it must be used while that text lives. readField
// refuses a length above the same bound, so a text sent uncut would cost the whole record.
std::string_view cut(std::string_view text) {
    return text.substr(0, kLongestText);
}

// Coming means that more bytes may still complete the field, Malformed that no further bytes can.
enum class Read { Whole, Coming, Malformed };

// One field at pos: its length, a colon and its bytes.
Read readField(std::string_view text, std::size_t& pos, std::string& field) {
    // On "12:ab" the length is 12 but only 2 bytes follow the colon, so the field is Coming. pos
    // moves on only when the field is Whole.
    std::size_t length = 0;
    const char* begin = text.data() + pos;
    const auto parsed = std::from_chars(begin, text.data() + text.size(), length);
    if (parsed.ptr == text.data() + text.size()) {
        // The length is still coming, unless it has more digits than any.
        return parsed.ptr - begin < 8 ? Read::Coming : Read::Malformed;
    }
    // The check above has ruled out the end of the text, so there is a byte to read at parsed.ptr.
    // A field that starts with no digit, or a length too large for its type, shows in parsed.ec.
    if (parsed.ec != std::errc() || *parsed.ptr != ':' || length > kLongestText) {
        return Read::Malformed;
    }
    const std::size_t start = static_cast<std::size_t>(parsed.ptr - text.data()) + 1;
    if (text.size() - start < length) {
        return Read::Coming;
    }
    field.assign(text.substr(start, length));
    pos = start + length;
    return Read::Whole;
}

// The number must fill the whole text: an empty field or "12x" is refused.
template <typename Number>
bool asNumber(const std::string& text, Number& value) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

std::string recordHead(const std::string& secret, RecordKind kind) {
    std::string record(kMarker);
    record += secret;
    record += static_cast<char>(kind);
    return record;
}

} // namespace

std::string freshSecret() {
    std::random_device device;
    std::string secret;
    static constexpr char kDigits[] = "0123456789abcdef";
    // Each draw gives eight digits, lowest four bits first, so four draws fill the 32.
    while (secret.size() < kSecretLength) {
        std::uint32_t bits = device();
        for (int i = 0; i < 8 && secret.size() < kSecretLength; ++i, bits >>= 4) {
            secret += kDigits[bits & 15];
        }
    }
    return secret;
}

// takeOne reads these seven fields back by position, so their order is part of the format. A skip
// is tested before a pass, and so is sent as "S" whatever `passed` says.
std::string encodeResult(const std::string& secret, const Result& result) {
    std::string record = recordHead(secret, RecordKind::Result);
    addField(record, cut(result.group));
    addField(record, cut(result.name));
    addField(record, std::to_string(result.round));
    addField(record, std::to_string(result.seed));
    addField(record, result.outcome.skipped ? "S" : result.outcome.passed ? "P" : "F");
    addField(record, cut(result.outcome.expected));
    addField(record, cut(result.outcome.got));
    record += '\n';
    return record;
}

std::string encodeMark(const std::string& secret, RecordKind kind) {
    return recordHead(secret, kind) + '\n';
}

// Where the bytes were split on their way does not matter, as an unfinished record waits in the
// buffer for the next call. The loop ends because takeOne takes at least one byte off the buffer
// whenever it returns true.
void ChannelReader::add(const char* bytes, std::size_t size) {
    buffer_.append(bytes, size);
    while (takeOne()) {
    }
}

// Records already taken out stay in the queue, and next() still gives them.
void ChannelReader::close() {
    junk_ += buffer_.size();
    buffer_.clear();
}

void ChannelReader::putBack(RecordKind kind, Result result) {
    taken_.emplace(taken_.begin(), kind, std::move(result));
}

// When the queue is empty, both arguments are left as they were.
bool ChannelReader::next(RecordKind& kind, Result& result) {
    if (taken_.empty()) {
        return false;
    }
    kind = taken_.front().first;
    result = std::move(taken_.front().second);
    taken_.erase(taken_.begin());
    return true;
}

// Takes one record, or one run of junk, off the front of the buffer; false
// when what is left may still become a record.
bool ChannelReader::takeOne() {
    const std::size_t at = buffer_.find(kMarker);
    if (at == std::string::npos) {
        // Everything but what may be the start of a marker is junk.
        const std::size_t kept = std::min(buffer_.size(), kMarker.size() - 1);
        // The marker is 15 bytes long, so the last 14 may be its beginning, cut off between two
        // reads. Of 100 bytes without a marker, 86 are junk and 14 stay.
        junk_ += buffer_.size() - kept;
        buffer_.erase(0, buffer_.size() - kept);
        return false;
    }
    junk_ += at;
    buffer_.erase(0, at);
    const std::size_t head = kMarker.size() + kSecretLength + 1;
    // Only one byte is dropped, so that a true record which begins inside the refused bytes is
    // still found by the next call.
    auto notARecord = [&] {
        ++junk_; // the marker's first byte; the rest is looked at again
        buffer_.erase(0, 1);
        return true;
    };
    // The head is 48 bytes: marker 15, secret 32, kind 1. One byte more is awaited because a mark
    // is judged by the line break right after its head.
    if (buffer_.size() < head + 1) {
        return false;
    }
    if (buffer_.compare(kMarker.size(), kSecretLength, secret_) != 0) {
        return notARecord();
    }
    // Any byte may be cast here, as the enumeration's underlying type is char; an unknown kind is
    // refused below.
    const auto kind = static_cast<RecordKind>(buffer_[head - 1]);
    if (kind == RecordKind::Ready || kind == RecordKind::Unloaded) {
        if (buffer_[head] != '\n') return notARecord();
        taken_.emplace_back(kind, Result{});
        buffer_.erase(0, head + 1);
        return true;
    }
    if (kind != RecordKind::Result) {
        return notARecord();
    }
    // Parsing starts again from the first field on each call. Nothing is erased until the record
    // is whole, so a half-come record loses nothing.
    std::size_t pos = head;
    std::string fields[7];
    for (std::string& field : fields) {
        const Read read = readField(buffer_, pos, field);
        if (read == Read::Malformed) return notARecord();
        if (read == Read::Coming) {
            // A record never grows this large: what came is no record.
            return buffer_.size() > kLargestRecord ? notARecord() : false;
        }
    }
    // The seven fields are in, but the closing line break has not come yet.
    if (pos == buffer_.size()) {
        return false;
    }
    Result taken;
    if (buffer_[pos] != '\n' || !asNumber(fields[2], taken.round) ||
        !asNumber(fields[3], taken.seed) ||
        (fields[4] != "P" && fields[4] != "F" && fields[4] != "S")) {
        return notARecord();
    }
    taken.group = fields[0];
    taken.name = fields[1];
    // "P" gives passed, "S" gives passed and skipped, "F" neither.
    taken.outcome.passed = fields[4] != "F";
    taken.outcome.skipped = fields[4] == "S";
    taken.outcome.expected = fields[5];
    taken.outcome.got = fields[6];
    buffer_.erase(0, pos + 1);
    taken_.emplace_back(RecordKind::Result, std::move(taken));
    return true;
}

// The byte count goes on past the limit while the text stops at it. With 65,000 bytes kept, 1,000
// more add 1,000 to the count but 536 to the text. The inner min keeps the subtraction from
// wrapping below zero.
void keepModuleOutput(Result& result, const char* bytes, std::size_t size) {
    result.moduleOutputBytes += size;
    const std::size_t room =
        kKeptModuleOutput - std::min(kKeptModuleOutput, result.moduleOutput.size());
    result.moduleOutput.append(bytes, std::min(room, size));
}

namespace {

std::string bytesOfNoResult(std::size_t junk) {
    return std::to_string(junk) + (junk == 1 ? " byte" : " bytes") +
           " on its result channel that are no result";
}

} // namespace

// Without an answer, one cause becomes the FAIL's text, tried in the order flood, time limit, lost
// channel, exit status. With an answer, the check's own result stands unless a fault is found.
// Seven stray bytes after a pass give a FAIL with "7 bytes on its result channel that are no
// result, after the check passed".
Result verdictOf(const Step& step, const ProcessEnd& end, int timeoutSeconds) {
    std::vector<std::string> faults;
    if (end.flooded) {
        faults.push_back("more than " + std::to_string(kLargestRecord) +
                         " bytes on its result channel that are no result (its process was "
                         "ended)");
    } else if (end.junk > 0) {
        faults.push_back(bytesOfNoResult(end.junk));
    }
    Result verdict;
    if (!end.answered) {
        std::string what;
        if (end.flooded) {
            // The flood becomes the main cause, and is taken off the list so that it is not told
            // twice.
            what = faults.front();
            faults.clear();
        } else if (end.timedOut) {
            what = noAnswerIn(timeoutSeconds);
        } else if (end.lostChannel) {
            what = "the module closed its result channel";
        } else {
            what = end.ending.empty() ? "the module ended the process with status 0" : end.ending;
        }
        verdict = endedWithoutResult(step, what);
    } else {
        // The result came, so what went wrong came after it; whether the Unloaded mark followed
        // tells unloading from process exit.
        verdict = end.result;
        const std::string when =
            end.unloaded ? " at process exit" : " while the module was unloaded";
        if (end.timedOut) {
            faults.push_back("no end in " + std::to_string(timeoutSeconds) + " s" + when);
        } else if (!end.unloaded || !end.ending.empty()) {
            faults.push_back(
                (end.ending.empty() ? "the module ended the process with status 0" : end.ending) +
                when);
        }
    }
    if (!end.signalToParent.empty()) {
        faults.push_back("the module sent " + end.signalToParent + " to validate's own process");
    }
    for (long pid : end.leftovers) {
        faults.push_back("process " + std::to_string(pid) +
                         ", which the module started, still running after its check (now ended)");
    }
    if (faults.empty()) {
        return verdict;
    }
    std::string told;
    for (const std::string& fault : faults) {
        told += (told.empty() ? "" : "; ") + fault;
    }
    Outcome& outcome = verdict.outcome;
    // A failure keeps its own text and has the faults added to it. A pass or a skip has its text
    // replaced, as it would not explain the FAIL.
    if (!end.answered || !outcome.passed) {
        outcome.got += "; and " + told;
    } else {
        outcome.got =
            told + (outcome.skipped ? ", after the check was skipped" : ", after the check passed");
    }
    outcome.passed = false;
    outcome.skipped = false;
    return verdict;
}

Result runStepAlone(const std::string& path, const Step& step, const Options& options) {
    Result loaded;
    const testhost::ModuleLibrary* module = loadModule(path, options, loaded);
    // For the load step, the load's own result is the answer, whether it succeeded or not.
    if (step.isLoad()) {
        return loaded;
    }
    if (module == nullptr) {
        return Result{
            step.check.group, step.check.name, step.round, step.seed,
            Outcome{false, "the module loaded in the check's own process", loaded.outcome.got}};
    }
    return runStep(*module, step, options);
}

std::string noAnswerIn(int seconds) {
    return "no answer in " + std::to_string(seconds) + " s";
}

Result endedWithoutResult(const Step& step, const std::string& what) {
    // The check's sentence as what was expected: "the version-1 copy
    // copies its first argument onto its second".
    std::string expected = step.check.about != nullptr ? step.check.about : "";
    // The full stop goes and a capital A to Z is made small, so that the sentence can stand as an
    // expectation. A null or empty sentence, or a lone ".", gets the general text below.
    if (!expected.empty() && expected.back() == '.') expected.pop_back();
    if (!expected.empty() && expected[0] >= 'A' && expected[0] <= 'Z') {
        expected[0] = static_cast<char>(expected[0] - 'A' + 'a');
    }
    if (expected.empty()) expected = "the check's result from its process";
    return Result{step.check.group, step.check.name, step.round, step.seed,
                  Outcome{false, expected, what}};
}

// The order matters to the reader: Ready goes out before the load, so a crash while loading comes
// after it, and Unloaded goes out only once the unload has returned. `first` counts steps in the
// plan built here, so the options must give the same plan as the run's.
int runWorker(const std::string& path, const Options& options, std::size_t first,
              long long channel) {
    prepareWorkerProcess();
    std::FILE* out = openWorkerChannel(channel);
    char secret[kSecretLength];
    if (out == nullptr || std::fread(secret, 1, sizeof secret, stdin) != sizeof secret) {
        return kLostChannelStatus; // not started by a run
    }
    // The length is given because the 32 bytes read have no terminating NUL.
    const std::string theSecret(secret, sizeof secret);
    auto send = [&](const std::string& record) {
        // What the module printed is out before the record that follows it.
        std::fflush(stdout);
        std::fflush(stderr);
        return std::fwrite(record.data(), 1, record.size(), out) == record.size() &&
               std::fflush(out) == 0;
    };
    if (!send(encodeMark(theSecret, RecordKind::Ready))) {
        return kLostChannelStatus;
    }
    const std::vector<Step> plan = planOf(options);
    Result loaded;
    // The module is loaded even when `first` lies past the load step, since a replacement worker
    // starts with none.
    const testhost::ModuleLibrary* module = loadModule(path, options, loaded);
    for (std::size_t i = first; i < plan.size(); ++i) {
        const Step& step = plan[i];
        Result result;
        if (step.isLoad()) {
            result = loaded;
        } else if (module == nullptr) {
            result = Result{
                step.check.group, step.check.name, step.round, step.seed,
                Outcome{false, "the module loaded in the check's own process", loaded.outcome.got}};
        } else {
            result = runStep(*module, step, options);
        }
        if (!send(encodeResult(theSecret, result))) {
            return kLostChannelStatus; // nobody reads the results any more
        }
        // One result has carried the load's failure by now, and the later steps have no module to
        // run against.
        if (module == nullptr) {
            break;
        }
    }
    unloadKeptModules();
    return send(encodeMark(theSecret, RecordKind::Unloaded)) ? 0 : kLostChannelStatus;
}

} // namespace drovel::checks
