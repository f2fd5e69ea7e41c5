// Numbers in scene-file text.
//
// The host may run in any locale and may enter the module with any x87
// precision or rounding setting, yet a scene saved on one machine must read
// back bit for bit on another. These functions therefore never consult the
// locale or the C library's conversions, never touch the heap, throw nothing,
// and do the reading in integer arithmetic only.
#pragma once

namespace drovel::text {

// Writes `value` exactly as printf("%f", value) prints it in the C locale:
// fixed notation, six decimals, rounded half-to-even on the exact binary
// value, a '-' for every negative value including -0.0, and "inf", "-inf",
// "nan", "-nan" for the non-finite ones. No leading blank. The text is cut to
// what fits in [first, last) and no NUL is written; returns one past the last
// byte written (`first` when nothing fits). At most 317 bytes are ever needed.
char* formatFixed(char* first, char* last, double value);

// Reads the longest prefix of `text` that C's strtod would read in the C
// locale, restricted to decimal notation: leading white space (" \t\n\v\f\r"),
// an optional sign, digits with an optional '.', and an optional exponent
// ('e' or 'E', optional sign, at least one digit). Whatever follows is
// ignored. Returns the nearest double, ties to even; overflow gives +-inf,
// underflow a correctly rounded subnormal or +-0.0. Text without a number,
// hexadecimal forms and the words "inf" and "nan" all give +0.0.
double readDecimal(const char* text);

// As above for the bytes in [first, last); reading also stops at a NUL.
// Never reads at or past `last`.
double readDecimal(const char* first, const char* last);

} // namespace drovel::text
