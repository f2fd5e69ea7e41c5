/*
 * Carries check results between processes as text records, and makes the checks on the side that
 * loads the module. A result is encoded into one string, travels through a pipe mixed with
 * whatever else the process prints, and is picked out of the reader's growing buffer again. The
 * sender either makes a single step or works through the plan from a given index. When no result
 * arrives, the reader builds a failing one from the step itself.
 */
#include "host/checks/isolation.h"

#include <charconv>
#include <string_view>

namespace drovel::checks {

namespace {

// The literal is split because a hex escape takes every hex digit that follows: joined, the D of
// DROVEL would become part of \x1e.
constexpr std::string_view kMarker = "\x1e"
                                     "DROVEL-RESULT ";

// "abc" becomes "3:abc" and an empty field "0:". The length is in bytes, so a field may itself
// hold colons, line breaks or the marker.
void addField(std::string& record, std::string_view field) {
    record += std::to_string(field.size());
    record += ':';
    record += field;
}

// One field at pos: its length, a colon and its bytes. False while the
// buffer does not hold it whole, or when it is no field at all.
bool readField(std::string_view text, std::size_t& pos, std::string& field, bool& malformed) {
    // pos moves only when a field is read whole; a false return leaves it where it was.
    std::size_t length = 0;
    const char* begin = text.data() + pos;
    const auto parsed = std::from_chars(begin, text.data() + text.size(), length);
    if (parsed.ptr == text.data() + text.size()) {
        return false; // the length is still coming
    }
    if (parsed.ec != std::errc() || *parsed.ptr != ':') {
        malformed = true;
        return false;
    }
    const std::size_t start = static_cast<std::size_t>(parsed.ptr - text.data()) + 1;
    // Subtracting from the size, rather than adding length to start, cannot overflow however large
    // the length read. start is at most text.size(), since the colon lies inside the text.
    if (text.size() - start < length) {
        return false;
    }
    field.assign(text.substr(start, length));
    pos = start + length;
    return true;
}

// The whole text must be the number: "12x" and an empty field are both refused.
template <typename Number>
bool asNumber(const std::string& text, Number& value) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

} // namespace

std::string encodeResult(const Result& result) {
    std::string record(kMarker);
    addField(record, result.group);
    addField(record, result.name);
    addField(record, std::to_string(result.round));
    addField(record, std::to_string(result.seed));
    // Skipped is tested first, so a skipped result travels as S whatever its passed flag says, and
    // takeResult reads it back as passed and skipped.
    addField(record, result.outcome.skipped ? "S" : result.outcome.passed ? "P" : "F");
    addField(record, result.outcome.expected);
    addField(record, result.outcome.got);
    record += '\n';
    return record;
}

bool takeResult(std::string& buffer, Result& result) {
    for (;;) {
        const std::size_t at = buffer.find(kMarker);
        if (at == std::string::npos) {
            // Keep what may be the start of a marker.
            if (buffer.size() > kMarker.size()) buffer.erase(0, buffer.size() - kMarker.size());
            return false;
        }
        buffer.erase(0, at);
        std::size_t pos = kMarker.size();
        std::string fields[7];
        bool malformed = false;
        bool whole = true;
        for (std::string& field : fields) {
            if (!readField(buffer, pos, field, malformed)) {
                whole = false;
                break;
            }
        }
        // Filled apart from the caller's result, which stays untouched unless the whole record
        // proves valid.
        Result taken;
        if (whole && pos < buffer.size() && buffer[pos] == '\n' &&
            asNumber(fields[2], taken.round) && asNumber(fields[3], taken.seed) &&
            (fields[4] == "P" || fields[4] == "F" || fields[4] == "S")) {
            taken.group = fields[0];
            taken.name = fields[1];
            taken.outcome.passed = fields[4] != "F";
            taken.outcome.skipped = fields[4] == "S";
            taken.outcome.expected = fields[5];
            taken.outcome.got = fields[6];
            // Only this record and its line break go; bytes of a following record stay for the
            // next call.
            buffer.erase(0, pos + 1);
            result = std::move(taken);
            return true;
        }
        // The marker is now at the front of the buffer, so the next call parses this record again
        // from its first field, with more bytes behind it.
        if (!whole && !malformed) {
            return false; // the rest is still coming
        }
        // Not a record after all: look for the next marker.
        buffer.erase(0, 1);
    }
}

Result runStepAlone(const std::string& path, const Step& step, const Options& options) {
    Result loaded;
    // The load is made for every step, as this process starts without the module. Its result is
    // the answer to a load step; for another step only the reason of a failed load is used.
    const testhost::ModuleLibrary* module = loadModule(path, options, loaded);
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
    // The full stop goes first: a sentence of nothing but "." is then empty and gets the general
    // wording below.
    if (!expected.empty() && expected.back() == '.') expected.pop_back();
    if (!expected.empty() && expected[0] >= 'A' && expected[0] <= 'Z') {
        expected[0] = static_cast<char>(expected[0] - 'A' + 'a');
    }
    if (expected.empty()) expected = "the check's result from its process";
    return Result{step.check.group, step.check.name, step.round, step.seed,
                  Outcome{false, expected, what}};
}

int runWorker(const std::string& path, const Options& options, std::size_t first, std::FILE* out) {
    // Comes before the load, so that a module that crashes while loading already ends the process
    // in the prepared way.
    prepareWorkerProcess();
    // `first` is an index into this plan, so the process that started the worker must build its
    // plan from the same options.
    const std::vector<Step> plan = planOf(options);
    Result loaded;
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
        const std::string record = encodeResult(result);
        // Flushed after each record, so that a crash in the next check cannot take this result
        // with it.
        if (std::fwrite(record.data(), 1, record.size(), out) != record.size() ||
            std::fflush(out) != 0) {
            return 1; // nobody reads the results any more
        }
        // One failing result is enough: without a module the later steps would all fail for the
        // same reason. The exit code is still 0, as it tells only whether the results could be
        // written.
        if (module == nullptr) {
            break;
        }
    }
    return 0;
}

} // namespace drovel::checks
