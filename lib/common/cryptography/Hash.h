/*
 * Offers one-shot hashing of a memory block as raw bytes or hexadecimal text. Hash creates an
 * algorithm object for each call, feeds it the data once and takes the result, so calls share no
 * state. The algorithm classes inherit the computation from Digest, which owns the OpenSSL
 * context.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/core/NonInitializingBuffer.h"

// Declared by tag only, so that users of this header need no OpenSSL headers.
struct evp_md_ctx_st;
struct evp_md_st;

namespace cryptography {

using ByteBuffer = core::NonInitializingBuffer<std::uint8_t>;

namespace detail {

// One digest computation over an OpenSSL message-digest context.
class Digest {
public:
    Digest(const evp_md_st* algorithm, std::size_t size);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void UpdateImpl(const void* data, std::size_t size);
    // Finishes the computation: the context is not started again, so call it once, after the last
    // UpdateImpl.
    ByteBuffer ToByteBufferImpl();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> _context;
    std::size_t _size;
};

}  // namespace detail

class MD5 : public detail::Digest {
public:
    static constexpr std::size_t kSize = 16;
    MD5();
};

class SHA1 : public detail::Digest {
public:
    static constexpr std::size_t kSize = 20;
    SHA1();
};

class SHA256 : public detail::Digest {
public:
    static constexpr std::size_t kSize = 32;
    SHA256();
};

// Algorithm must be default-constructible and ready for data at once, as the three classes above
// are.
template <typename Algorithm>
class Hash {
public:
    static ByteBuffer ToByteBuffer(const void* data, std::size_t size) {
        Algorithm algorithm;
        algorithm.UpdateImpl(data, size);
        return algorithm.ToByteBufferImpl();
    }
    // Lower-case hexadecimal, two digits per byte.
    static std::string ToHexString(const void* data, std::size_t size);
};

extern template class Hash<MD5>;
extern template class Hash<SHA1>;
extern template class Hash<SHA256>;

}  // namespace cryptography
