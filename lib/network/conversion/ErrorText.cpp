#include "network/conversion/ErrorText.h"

#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace conversion {

namespace {

// OpenSSL 3 has no function codes any more; the field stays in the text so
// that log lines keep one layout across library versions.
int functionCode(unsigned long code) {
#ifdef ERR_GET_FUNC
    return ERR_GET_FUNC(code);
#else
    static_cast<void>(code);
    return 0;
#endif
}

}  // namespace

bool in_place_lexical_cast<std::string, boost::system::error_code>::operator()(
    const boost::system::error_code& error, std::string& out) const {
    const bool tls = error.category() == boost::asio::error::get_ssl_category();
    if (tls) {
        // Without its strings loaded OpenSSL names neither library nor reason;
        // loading is done once per process and is cheap afterwards.
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    }
    std::string text = error.message();
    const int value = error.value();
    if (tls) {
        // The value is an OpenSSL error code held in an int: read it back as
        // the unsigned code it was, never sign-extended.
        const unsigned long code = static_cast<unsigned int>(value);
        char description[256] = {};
        ERR_error_string_n(code, description, sizeof(description));
        text += ": ";
        text += description;
        text += " [" + std::to_string(ERR_GET_LIB(code)) + ", " + std::to_string(functionCode(code)) + ", " +
                std::to_string(ERR_GET_REASON(code)) + "]";
    } else {
        text += " [" + std::to_string(value) + "]";
    }
    out = std::move(text);
    return true;
}

std::string ErrorText(const boost::system::error_code& error) {
    std::string text;
    in_place_lexical_cast<std::string, boost::system::error_code>()(error, text);
    return text;
}

}  // namespace conversion
