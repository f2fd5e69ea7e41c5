// Narrowing a double to a 32-bit float.
//
// A plain conversion rounds in whatever mode the host left the FPU, so the
// same lag typed on two machines could be stored as two different floats.
// This one works on the bits alone.
#pragma once

namespace drovel::text {

// The IEEE 754 nearest float, ties to even, whatever the FPU's rounding or
// precision setting: subnormal results where the value is that small, +-inf
// beyond the largest float (as a default-mode conversion gives), the sign of
// zero kept, and a NaN stays a quiet NaN of the same sign.
float nearestFloat(double value);

} // namespace drovel::text
