/*
 * Keeps the map as one encrypted parameter. The constructor derives the key and vector once, and
 * both directions use them through crypt: saving goes from JSON to ciphertext to Base64, loading
 * runs the same steps backwards. A failed load gives an empty map, while a failed save before the
 * last step leaves the stored parameter as it was. Plaintext and key bytes are wiped when their
 * holders go.
 */
#include "common/safestore/SafeStoreMac.h"

#include "common/util/Base64.h"
#include "persistence/Json.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace common {

namespace {

const char kEncryptedKey[] = "Encrypted";
constexpr int kIterations = 5;

// Wipes a text that held secrets before its memory is given back.
struct Wiped {
    std::string text;
    // Being a destructor, this also covers the early returns of loadStore and saveStore.
    ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

// The plaintext, written by the serialization framework into a buffer that is
// wiped before its memory goes back.
bool toJson(const std::map<std::string, std::string>& content, std::string& json) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const bool written = persistence::json_serialize(content, writer);
    if (written) {
        json.assign(buffer.GetString(), buffer.GetSize());
    }
    // Wiped whether or not the writing succeeded, since a failed run may have left part of the
    // content here. It has to follow the copy into json.
    OPENSSL_cleanse(const_cast<char*>(buffer.GetString()), buffer.GetSize());
    return written;
}

}  // namespace

std::unique_ptr<ISafeStore> ISafeStore::create(IParams& params, const std::vector<std::uint8_t>& keyMaterial,
                                               const std::vector<std::uint8_t>& saltMaterial) {
    return std::make_unique<SafeStoreMac>(params, keyMaterial, saltMaterial);
}

SafeStoreMac::SafeStoreMac(IParams& params, const std::vector<std::uint8_t>& keyMaterial,
                           const std::vector<std::uint8_t>& saltMaterial)
    : _params(params) {
    unsigned char salt[8] = {};
    for (std::size_t i = 0; i < saltMaterial.size(); ++i) {
        // Material longer than 8 bytes wraps around: of 10 bytes, those at 0 and 8 both go into
        // salt[0], and those at 1 and 9 into salt[1].
        salt[i % 8] ^= saltMaterial[i];
    }
    static const unsigned char nothing = 0;
    // An empty vector may give a null pointer, for which EVP_BytesToKey only returns the key
    // length and derives nothing. A real address with length 0 makes it derive from the salt
    // alone.
    const unsigned char* passPhrase = keyMaterial.empty() ? &nothing : keyMaterial.data();
    // The call returns the key length, 32 here, on success and 0 on failure, so the comparison
    // tells whether _key and _iv were filled.
    _derived = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt, passPhrase, static_cast<int>(keyMaterial.size()),
                              kIterations, _key.data(), _iv.data()) == static_cast<int>(_key.size());
    OPENSSL_cleanse(salt, sizeof(salt));
}

SafeStoreMac::~SafeStoreMac() {
    OPENSSL_cleanse(_key.data(), _key.size());
    OPENSSL_cleanse(_iv.data(), _iv.size());
}

bool SafeStoreMac::crypt(bool encrypt, const std::string& input, std::string& output) const {
    if (!_derived) {
        return false;  // never under a key that is all zeros
    }
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  &EVP_CIPHER_CTX_free);
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, _key.data(), _iv.data(), encrypt ? 1 : 0) != 1) {
        return false;
    }
    // One block of room beyond the input covers the padding.
    output.assign(input.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int finished = 0;
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &finished) != 1) {
        // A wrong key or damaged data: nothing of the output is trusted.
        OPENSSL_cleanse(output.data(), output.size());
        output.clear();
        return false;
    }
    // Cuts the spare room off. Padding adds 1 to 16 bytes: 20 bytes of input encrypt to 16 from
    // the update and 16 from the final call, so 32 remain.
    output.resize(static_cast<std::size_t>(written + finished));
    return true;
}

std::map<std::string, std::string> SafeStoreMac::loadStore() const {
    std::map<std::string, std::string> content;
    const std::string text = _params.getValue(kEncryptedKey, std::string());
    if (text.empty()) {
        return content;
    }
    std::vector<std::uint8_t> ciphertext;
    try {
        ciphertext = util::base64Decode(text);
    } catch (...) {
        return content;  // not Base64
    }
    Wiped plaintext;
    if (!crypt(false, std::string(ciphertext.begin(), ciphertext.end()), plaintext.text) ||
        !persistence::json_deserialize(plaintext.text, content)) {
        // A new map instead of content, which a parse that failed midway could have left partly
        // filled.
        return {};
    }
    return content;
}

bool SafeStoreMac::saveStore(const std::map<std::string, std::string>& content) {
    Wiped plaintext;
    std::string ciphertext;
    if (!toJson(content, plaintext.text) || !crypt(true, plaintext.text, ciphertext)) {
        return false;
    }
    const std::string text =
        util::base64Encode(reinterpret_cast<const std::uint8_t*>(ciphertext.data()), ciphertext.size());
    return _params.setValue(kEncryptedKey, text);
}

}  // namespace common
