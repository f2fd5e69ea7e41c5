// What the parent and the child of a watched command share on every
// system: the child's word that it finished, and the parent's message.
#include <algorithm>
#include <charconv>
#include <random>

#include "host/cli/child_run.h"
#include "host/cli/commands.h"

namespace drovel::cli {

std::string freshSecret() {
    std::random_device entropy;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string secret;
    for (int i = 0; i < 4; ++i) {
        for (unsigned word = entropy(), digit = 0; digit < 8; ++digit, word >>= 4) {
            secret += kDigits[word & 15];
        }
    }
    return secret;
}

std::string finishedRecord(const std::string& secret, int exitCode) {
    return "\n" + secret + " finished " + std::to_string(exitCode) + "\n";
}

std::string startedRecord(const std::string& secret) {
    return "\n" + secret + " started\n";
}

void FinishedWatch::take(const char* bytes, std::size_t size) {
    const std::size_t startedSize = startedRecord(secret_).size();
    if (head_.size() < startedSize) {
        head_.append(bytes, std::min(size, startedSize - head_.size()));
        started_ = head_ == startedRecord(secret_);
    }
    if (finished_) {
        return;
    }
    tail_.append(bytes, size);
    const std::string opening = "\n" + secret_ + " finished ";
    for (;;) {
        const std::size_t at = tail_.find(opening);
        if (at == std::string::npos) {
            // Only what may begin the word is kept.
            if (tail_.size() >= opening.size()) {
                tail_.erase(0, tail_.size() - (opening.size() - 1));
            }
            return;
        }
        tail_.erase(0, at);
        const std::size_t close = tail_.find('\n', opening.size());
        if (close == std::string::npos) {
            if (tail_.size() > opening.size() + 16) {
                tail_.erase(0, 1); // no exit code is that long: not the word
                continue;
            }
            return; // the rest of the word is still to come
        }
        int code = 0;
        const char* first = tail_.data() + opening.size();
        const char* last = tail_.data() + close;
        const auto [end, error] = std::from_chars(first, last, code);
        if (error == std::errc() && end == last && first != last) {
            finished_ = code;
            return;
        }
        tail_.erase(0, 1);
    }
}

void tellEndedEarly(const WatchedCommand& command, const std::string& how) {
    complain(command.module + ": the module ended the process with " + how);
}

} // namespace drovel::cli
