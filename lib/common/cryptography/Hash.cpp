/*
 * Runs the digests over OpenSSL's EVP interface: the constructor starts the computation,
 * UpdateImpl feeds it and ToByteBufferImpl closes it. The algorithm classes add only the choice of
 * algorithm and its size.
 */
#include "common/cryptography/Hash.h"

#include "common/util/Hex.h"

#include <openssl/evp.h>

#include <new>

namespace cryptography {

namespace detail {

void Digest::ContextDeleter::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Digest::Digest(const evp_md_st* algorithm, std::size_t size) : _context(EVP_MD_CTX_new()), _size(size) {
    if (!_context) {
        throw std::bad_alloc();
    }
    EVP_DigestInit_ex(_context.get(), algorithm, nullptr);
}

Digest::~Digest() = default;

void Digest::UpdateImpl(const void* data, std::size_t size) {
    EVP_DigestUpdate(_context.get(), data, size);
}

ByteBuffer Digest::ToByteBufferImpl() {
    // EVP_DigestFinal_ex writes the whole digest, so _size must match the algorithm: 32 bytes for
    // SHA-256, for example.
    ByteBuffer digest(_size);
    unsigned int written = 0;
    EVP_DigestFinal_ex(_context.get(), digest.data(), &written);
    return digest;
}

}  // namespace detail

MD5::MD5() : Digest(EVP_md5(), kSize) {}
SHA1::SHA1() : Digest(EVP_sha1(), kSize) {}
SHA256::SHA256() : Digest(EVP_sha256(), kSize) {}

template <typename Algorithm>
std::string Hash<Algorithm>::ToHexString(const void* data, std::size_t size) {
    return conversion::StringToHex(ToByteBuffer(data, size), false);
}

// ToHexString is defined in this source file, so other files link against these instantiations. A
// new algorithm needs a line here and its extern counterpart in the header.
template class Hash<MD5>;
template class Hash<SHA1>;
template class Hash<SHA256>;

}  // namespace cryptography
