#pragma once

#include <cstdint>
#include <string>

namespace cryptography {

// Predictable sequences from a Mersenne Twister seeded afresh on every call,
// with `seed`, or with the current second when the seed is 0. Fit for data
// nobody must fail to guess; anything a peer must not predict (masking keys,
// nonces) takes the Secure forms below.
void RandomSequence(std::uint8_t* buffer, unsigned size, std::uint32_t seed);
// `size` characters of "0-9A-Za-z".
std::string RandomHexadecimalSequence(unsigned size, std::uint32_t seed);

// The same shapes from the operating system's cryptographic generator.
// SecureRandomSequence returns false, with the buffer in an undefined state,
// when the generator fails.
bool SecureRandomSequence(std::uint8_t* buffer, unsigned size);
// Empty when the generator fails.
std::string SecureRandomHexadecimalSequence(unsigned size);

}  // namespace cryptography
