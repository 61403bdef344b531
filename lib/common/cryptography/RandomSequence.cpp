/*
 * Fills buffers and builds alphanumeric text from two sources: a Mersenne Twister seeded on each
 * call, and OpenSSL's generator for the Secure forms. The first pair cannot report failure because
 * it has none; the second pair must be checked by the caller.
 */
#include "common/cryptography/RandomSequence.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <openssl/rand.h>

#include <ctime>

namespace cryptography {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The terminating NUL is not part of the alphabet: 63 - 1 = 62.
constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;

boost::random::mt19937 seededEngine(std::uint32_t seed) {
    boost::random::mt19937 engine;
    // With seed 0, two calls within the same second yield the same sequence.
    engine.seed(seed != 0 ? seed : static_cast<std::uint32_t>(std::time(nullptr)));
    return engine;
}

}  // namespace

void RandomSequence(std::uint8_t* buffer, unsigned size, std::uint32_t seed) {
    auto engine = seededEngine(seed);
    boost::random::uniform_int_distribution<int> byte(0, 255);
    for (unsigned i = 0; i < size; ++i) {
        buffer[i] = static_cast<std::uint8_t>(byte(engine));
    }
}

std::string RandomHexadecimalSequence(unsigned size, std::uint32_t seed) {
    auto engine = seededEngine(seed);
    // Both bounds are inclusive, so the indexes run from 0 to 61.
    boost::random::uniform_int_distribution<unsigned> index(0, kAlphabetSize - 1);
    std::string text;
    text.reserve(size);
    for (unsigned i = 0; i < size; ++i) {
        text.push_back(kAlphabet[index(engine)]);
    }
    return text;
}

bool SecureRandomSequence(std::uint8_t* buffer, unsigned size) {
    // An empty request succeeds without asking the generator. RAND_bytes reports success only by
    // 1.
    return size == 0 || RAND_bytes(buffer, static_cast<int>(size)) == 1;
}

std::string SecureRandomHexadecimalSequence(unsigned size) {
    // Bytes of 248 and above are dropped so that each of the 62 characters is
    // equally likely (248 = 4 * 62).
    constexpr unsigned kAcceptBelow = 256 / kAlphabetSize * kAlphabetSize;
    std::string text;
    text.reserve(size);
    std::uint8_t pool[64];
    // A pool of 64 bytes may yield fewer than 64 characters after the drops, so further pools are
    // drawn until the text is full.
    while (text.size() < size) {
        if (RAND_bytes(pool, sizeof(pool)) != 1) {
            return {};
        }
        for (const std::uint8_t b : pool) {
            if (b < kAcceptBelow && text.size() < size) {
                // Byte 61 gives 'z', 62 wraps to '0', and 247, the highest accepted, gives 'z'
                // again.
                text.push_back(kAlphabet[b % kAlphabetSize]);
            }
        }
    }
    return text;
}

}  // namespace cryptography
