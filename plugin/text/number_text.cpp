#include "plugin/text/number_text.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace drovel::text {
namespace {

using std::int64_t;
using std::uint32_t;
using std::uint64_t;

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kFractionMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kInfinityBits = uint64_t{0x7FF} << 52;

double fromBits(uint64_t bits) {
    const double value = std::bit_cast<double>(bits);
    return value;
}

uint64_t toBits(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    return bits;
}

// ---------------------------------------------------------------------------
// Writing

// '-', 309 integer digits, '.', 6 decimals: 317 bytes for the largest double.
constexpr int kFixedTextSize = 320;

// printf's spelling of infinities and NaNs, sign included.
char* writeNonFinite(char* out, uint64_t bits) {
    if (bits & kSignBit) *out++ = '-';
    const char* word = (bits & kFractionMask) ? "nan" : "inf";
    std::memcpy(out, word, 3);
    return out + 3;
}

// Writes the whole text of `value` into `out` (kFixedTextSize bytes).
// to_chars with a precision is exact and locale-free, so it rounds the exact
// binary value half-to-even just as glibc's printf does.
char* writeFixed(char* out, double value) {
    const uint64_t bits = toBits(value);
    if ((bits & kInfinityBits) == kInfinityBits) return writeNonFinite(out, bits);
    const std::to_chars_result result =
        std::to_chars(out, out + kFixedTextSize, value, std::chars_format::fixed, 6);
    return result.ec == std::errc() ? result.ptr : out;
}

// ---------------------------------------------------------------------------
// Reading: splitting the text into sign, digits and decimal point position

// Halfway points between adjacent doubles have at most 768 significant
// digits, so 800 kept digits and one sticky digit below them for anything
// nonzero that was dropped decide every rounding as the full text would.
constexpr int kMaxDigits = 800;

// The exponent stops growing here; far beyond any point position a text in
// memory can reach, and small enough that adding the two cannot overflow.
constexpr int64_t kExponentLimit = 100'000'000'000'000'000;

// value = 0.d1 d2 ... d(count) x 10^pointPosition. Trailing zeros are
// dropped, except in front of a sticky digit.
struct Decimal {
    bool negative = false;
    int count = 0;
    int64_t pointPosition = 0;
    unsigned char digit[kMaxDigits + 1];
};

// Reads characters up to `end`, or up to the NUL when `end` is null.
class Cursor {
public:
    Cursor(const char* position, const char* end) : position_(position), end_(end) {}
    char peek() const { return position_ == end_ ? '\0' : *position_; }
    void advance() { ++position_; }

private:
    const char* position_;
    const char* end_;
};

// The C locale's classes; the process locale may say otherwise.
bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Collects the mantissa's digits; false when it has none.
bool readMantissa(Cursor& in, Decimal& out) {
    bool anyDigit = false;
    bool afterPoint = false;
    bool droppedNonzero = false;
    for (;; in.advance()) {
        const char c = in.peek();
        if (c == '.' && !afterPoint) {
            afterPoint = true;
            continue;
        }
        if (!isDigit(c)) break;
        anyDigit = true;
        if (c == '0' && out.count == 0) { // a leading zero only moves the point
            if (afterPoint) --out.pointPosition;
            continue;
        }
        if (!afterPoint) ++out.pointPosition;
        if (out.count < kMaxDigits) {
            out.digit[out.count++] = static_cast<unsigned char>(c - '0');
        } else if (c != '0') {
            droppedNonzero = true;
        }
    }
    if (droppedNonzero) {
        out.digit[out.count++] = 1;
    } else {
        while (out.count > 0 && out.digit[out.count - 1] == 0)
            --out.count;
    }
    return anyDigit;
}

// An exponent needs at least one digit: in "1e" or "1e+" the 'e' is left unread.
int64_t readExponent(Cursor& in) {
    if (in.peek() != 'e' && in.peek() != 'E') return 0;
    Cursor ahead = in;
    ahead.advance();
    bool negative = false;
    if (ahead.peek() == '+' || ahead.peek() == '-') {
        negative = ahead.peek() == '-';
        ahead.advance();
    }
    if (!isDigit(ahead.peek())) return 0;
    int64_t value = 0;
    for (; isDigit(ahead.peek()); ahead.advance()) {
        if (value < kExponentLimit) value = value * 10 + (ahead.peek() - '0');
    }
    in = ahead;
    return negative ? -value : value;
}

// False when the text does not start with a number.
bool parseDecimal(Cursor in, Decimal& out) {
    while (isSpace(in.peek()))
        in.advance();
    if (in.peek() == '+' || in.peek() == '-') {
        out.negative = in.peek() == '-';
        in.advance();
    }
    if (!readMantissa(in, out)) return false;
    out.pointPosition += readExponent(in);
    return true;
}

// ---------------------------------------------------------------------------
// Reading: exact arithmetic on a fixed-size unsigned integer

constexpr uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};

// Little-endian 32-bit words; only the first size() are meaningful. The
// largest value the conversion builds is about 3800 bits.
class BigInt {
public:
    static constexpr int kWords = 160;

    explicit BigInt(uint32_t value = 0) : size_(value != 0 ? 1 : 0) { word_[0] = value; }
    BigInt(const BigInt&) = delete;
    BigInt& operator=(const BigInt&) = delete;

    int size() const { return size_; }
    // Zero outside the value, below it (i < 0) as well as above it.
    uint32_t word(int i) const { return i >= 0 && i < size_ ? word_[i] : 0; }

    int bitLength() const {
        return size_ == 0 ? 0
                          : 32 * (size_ - 1) + static_cast<int>(std::bit_width(word_[size_ - 1]));
    }

    // *this = *this * factor + addend
    void multiplyAdd(uint32_t factor, uint32_t addend) {
        uint64_t carry = addend;
        for (int i = 0; i < size_; ++i) {
            const uint64_t t = uint64_t{word_[i]} * factor + carry;
            word_[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0 && size_ < kWords) word_[size_++] = static_cast<uint32_t>(carry);
    }

    void multiplyByPowerOfTen(int n) {
        for (; n > 0; n -= 9)
            multiplyAdd(kPowersOfTen[n < 9 ? n : 9], 0);
    }

    void shiftLeft(int bits) {
        if (size_ == 0 || bits == 0) return;
        const int words = bits / 32;
        const int shift = bits % 32;
        int newSize = size_ + words + 1;
        if (newSize > kWords) newSize = kWords;
        for (int i = newSize - 1; i >= 0; --i) {
            const uint32_t high = word(i - words);
            const uint32_t low = word(i - words - 1);
            word_[i] = shift == 0 ? high : (high << shift) | (low >> (32 - shift));
        }
        size_ = newSize;
        trim();
    }

    // Returns whether any set bit was shifted out.
    bool shiftRight(int bits) {
        if (size_ == 0 || bits == 0) return false;
        const int words = bits / 32;
        const int shift = bits % 32;
        bool dropped = false;
        for (int i = 0; i < words && i < size_; ++i)
            dropped |= word_[i] != 0;
        if (shift != 0) dropped |= (word(words) & ((uint32_t{1} << shift) - 1)) != 0;
        const int newSize = size_ > words ? size_ - words : 0;
        for (int i = 0; i < newSize; ++i) {
            const uint32_t low = word_[i + words];
            const uint32_t high = word(i + words + 1);
            word_[i] = shift == 0 ? low : (low >> shift) | (high << (32 - shift));
        }
        size_ = newSize;
        trim();
        return dropped;
    }

    // *this -= smaller, which must not exceed *this.
    void subtract(const BigInt& smaller) {
        uint32_t borrow = 0;
        for (int i = 0; i < size_; ++i) {
            const uint64_t t = uint64_t{word_[i]} - smaller.word(i) - borrow;
            word_[i] = static_cast<uint32_t>(t);
            borrow = static_cast<uint32_t>(t >> 63);
        }
        trim();
    }

    friend int compare(const BigInt& a, const BigInt& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (int i = a.size_ - 1; i >= 0; --i) {
            if (a.word_[i] != b.word_[i]) return a.word_[i] < b.word_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    void trim() {
        while (size_ > 0 && word_[size_ - 1] == 0)
            --size_;
    }

    uint32_t word_[kWords];
    int size_;
};

struct Quotient {
    uint64_t value;
    bool inexact; // the remainder is nonzero
};

// The common case: a divisor of one word (at most nine decimals), done with
// the processor's 64-by-32-bit division, one word at a time.
Quotient divideByWord(const BigInt& numerator, uint32_t divisor) {
    uint64_t remainder = 0;
    uint64_t quotient = 0; // the caller guarantees it fits
    for (int i = numerator.size() - 1; i >= 0; --i) {
        const uint64_t current = (remainder << 32) | numerator.word(i);
        quotient = (quotient << 32) | (current / divisor);
        remainder = current % divisor;
    }
    return {quotient, remainder != 0};
}

// Shift-and-subtract division for a quotient below 2^bits; consumes both.
Quotient divideLong(BigInt& numerator, BigInt& divisor, int bits) {
    divisor.shiftLeft(bits - 1);
    uint64_t quotient = 0;
    for (int bit = bits - 1; bit >= 0; --bit) {
        if (compare(numerator, divisor) >= 0) {
            numerator.subtract(divisor);
            quotient |= uint64_t{1} << bit;
        }
        divisor.shiftRight(1);
    }
    return {quotient, numerator.size() != 0};
}

// ---------------------------------------------------------------------------
// Reading: rounding to a double

double signedZero(bool negative) {
    return fromBits(negative ? kSignBit : 0);
}
double signedInfinity(bool negative) {
    return fromBits(kInfinityBits | (negative ? kSignBit : 0));
}

// `scaled` holds the result's bits above a round bit, in units of
// 2^(lsb - 1); `inexact` tells whether anything nonzero lies below it.
double roundToDouble(uint64_t scaled, bool inexact, int lsb, bool negative) {
    uint64_t mantissa = scaled >> 1;
    const bool roundBit = (scaled & 1) != 0;
    if (roundBit && (inexact || (mantissa & 1) != 0)) ++mantissa;
    if (mantissa >> 53) { // rounding carried into the next binade
        mantissa >>= 1;
        ++lsb;
    }
    uint64_t bits;
    if (mantissa < (uint64_t{1} << 52)) {
        bits = mantissa; // subnormal: lsb is already the smallest, -1074
    } else if (lsb + 1075 >= 0x7FF) {
        bits = kInfinityBits;
    } else {
        bits = (uint64_t(lsb + 1075) << 52) | (mantissa & kFractionMask);
    }
    return fromBits(bits | (negative ? kSignBit : 0));
}

// Exact: the digits as an integer N and the power of ten as the denominator
// D = 10^-e (or a factor 10^e of N), then floor(N / D) scaled to 54 bits.
double toNearestDouble(const Decimal& d) {
    const int exponent = static_cast<int>(d.pointPosition) - d.count; // value = N x 10^exponent

    BigInt numerator;
    for (int i = 0; i < d.count; i += 9) {
        const int length = d.count - i < 9 ? d.count - i : 9;
        uint32_t chunk = 0;
        for (int j = i; j < i + length; ++j)
            chunk = chunk * 10 + d.digit[j];
        numerator.multiplyAdd(kPowersOfTen[length], chunk);
    }
    BigInt denominator(1);
    if (exponent > 0) {
        numerator.multiplyByPowerOfTen(exponent);
    } else {
        denominator.multiplyByPowerOfTen(-exponent);
    }

    // The binary exponent of N / D is `guess` or `guess + 1`.
    const int guess = numerator.bitLength() - denominator.bitLength() - 1;
    int lsb = guess - 52 > -1074 ? guess - 52 : -1074;

    // Scale so that the quotient holds 53 bits and a round bit (one more when
    // the guess was low). A right shift divides exactly as a larger D would,
    // as long as the bits it drops count as inexact.
    bool inexact = false;
    if (lsb < 1) {
        numerator.shiftLeft(1 - lsb);
    } else {
        inexact = numerator.shiftRight(lsb - 1);
    }
    Quotient q = denominator.size() == 1 ? divideByWord(numerator, denominator.word(0))
                                         : divideLong(numerator, denominator, 55);
    q.inexact |= inexact;
    if (q.value >> 54) {
        q.inexact |= (q.value & 1) != 0;
        q.value >>= 1;
        ++lsb;
    }
    return roundToDouble(q.value, q.inexact, lsb, d.negative);
}

double convert(const Decimal& d) {
    if (d.count == 0) return signedZero(d.negative);
    // value >= 10^309 overflows; value < 10^-324 is below half the smallest
    // subnormal. Between the two, every intermediate fits in a BigInt.
    if (d.pointPosition > 309) return signedInfinity(d.negative);
    if (d.pointPosition < -323) return signedZero(d.negative);
    return toNearestDouble(d);
}

double read(Cursor in) {
    Decimal decimal;
    if (!parseDecimal(in, decimal)) return 0.0;
    return convert(decimal);
}

} // namespace

char* formatFixed(char* first, char* last, double value) {
    char text[kFixedTextSize];
    const char* end = writeFixed(text, value);
    const std::ptrdiff_t room = last - first;
    std::ptrdiff_t length = end - text;
    if (room <= 0) return first;
    if (length > room) length = room;
    std::memcpy(first, text, static_cast<std::size_t>(length));
    return first + length;
}

double readDecimal(const char* text) {
    if (text == nullptr) return 0.0;
    return read(Cursor(text, nullptr));
}

double readDecimal(const char* first, const char* last) {
    if (first == nullptr || first >= last) return 0.0;
    return read(Cursor(first, last));
}

} // namespace drovel::text
