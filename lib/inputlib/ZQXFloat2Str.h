#pragma once

// Floating-point text of the in-house formatter. The digits come from the
// classic Unix ecvt/fcvt generator, in repeated double arithmetic: beyond the
// fifteenth significant digit, and for large integer parts, they differ from a
// correctly rounded expansion, and that is part of the contract.

#include <cstdint>

// The most digits the generator holds, and the longest text of one
// conversion; both are hard limits that large values with large precisions
// reach, and output beyond them is cut off.
constexpr int kZQXFloatDigits = 312;
constexpr int kZQXFloatTextLength = 511;
// The largest precision used; larger requests are lowered to it.
constexpr int kZQXFloatMaxPrecision = 310;

// The generator's output: `count` digits (no terminator), the decimal
// exponent (the position of the decimal point relative to the first digit)
// and the sign.
struct ZQXFloatDigits {
    char digits[kZQXFloatDigits + 2];
    int count;
    int exponent;
    bool negative;
};

// `requested` digits counted from the first significant one (exponent style)
// or after the decimal point (fixed style), rounded.
void Float2Str_Core(double value, int requested, bool exponentStyle, ZQXFloatDigits& out);

// Value, output, size, precision, general style ("%g"), exponent style
// ("%e"), upper case, alternate form ("#"); neither style means "%f". A
// negative value starts with "-". Bounded-output convention.
std::uint64_t ZQXFloat2StrEx(double value, char* out, std::uint64_t outSize, int precision, bool general,
                             bool exponent, bool upperCase, bool alternate);
