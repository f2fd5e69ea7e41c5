// The scene-number reader against the C library's strtod in the C locale, on
// decimal text: the two must agree bit for bit. Bytes outside the decimal
// alphabet are mapped into it (bytes inside it stay as they are, so the seeds
// read as written), since strtod also reads hexadecimal forms and the words
// for infinity, which the reader rightly does not.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/text/number_text.h"
#include "tests/support/bits.h"

namespace {

constexpr char kAlphabet[] = "0123456789012345678901234567890123456789.+-eE \t\n\v\f\r";

using drovel::test::bitsOf;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        const bool decimal = c != '\0' && std::strchr(kAlphabet, c) != nullptr;
        text += decimal ? c : kAlphabet[data[i] % (sizeof kAlphabet - 1)];
    }
    const double ours = drovel::text::readDecimal(text.data(), text.data() + text.size());
    const double theirs = std::strtod(text.c_str(), nullptr);
    if (bitsOf(ours) != bitsOf(theirs)) {
        std::fprintf(stderr, "readDecimal(\"%s\") = %a, strtod gives %a\n", text.c_str(), ours,
                     theirs);
        std::abort();
    }
    // The NUL-terminated form reads the same.
    if (bitsOf(drovel::text::readDecimal(text.c_str())) != bitsOf(ours)) {
        std::abort();
    }
    return 0;
}
