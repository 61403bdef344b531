/*
 * Draws random identifiers and numbers with a random source opened anew in each call, so no
 * generator state is shared between callers.
 */
#include "common/util/Identifiers.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstring>
#include <random>

namespace common::util {

const char nanoIdAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string generateGuid() {
    boost::uuids::random_generator_pure generator;
    return boost::uuids::to_string(generator());
}

std::string generateNanoId(unsigned size, const char* alphabet) {
    // The distribution includes both ends, so the 62 characters of nanoIdAlphabet give indexes 0
    // to 61.
    std::random_device device("/dev/urandom");
    // Drawn straight from the device: the distribution rejects rather than
    // reduces, so every character is equally likely.
    std::uniform_int_distribution<std::size_t> index(0, std::strlen(alphabet) - 1);
    std::string id;
    id.reserve(size);
    for (unsigned i = 0; i < size; ++i) {
        id.push_back(alphabet[index(device)]);
    }
    return id;
}

std::int32_t generateRandomNumber(std::int32_t min, std::int32_t max) {
    std::random_device device("/dev/urandom");
    // One device value seeds the engine, which then supplies the draw; with min equal to max the
    // result is that value.
    std::mt19937 engine(device());
    return std::uniform_int_distribution<std::int32_t>(min, max)(engine);
}

}  // namespace common::util
