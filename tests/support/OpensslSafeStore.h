#pragma once

#include "support/RunProgram.h"

#include <sstream>
#include <string>

namespace testsupport {

// The secure store's cipher by code other than ours: the key and vector
// derived by Python's hashlib (tests/peers/evp_bytes_to_key.py), encryption
// ("-e") and decryption ("-d") by the openssl command, the text in base64.
inline std::string safeStoreWithOpenssl(const std::string& direction, const std::string& input,
                                        const std::string& hostId, const std::string& salt) {
    std::string derived;
    if (runProgram({"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/evp_bytes_to_key.py", hostId, salt, "5"},
                   &derived) != 0) {
        return "(key derivation failed)";
    }
    std::istringstream fields(derived);
    std::string key;
    std::string iv;
    fields >> key >> iv;
    std::string output;
    const int status =
        runProgram({"openssl", "enc", direction, "-aes-256-cbc", "-K", key, "-iv", iv, "-a", "-A"}, &output, input);
    return status == 0 ? output : "(openssl failed)";
}

// The plaintext of a stored "Encrypted" value.
inline std::string decryptSafeStoreWithOpenssl(const std::string& encrypted, const std::string& hostId,
                                               const std::string& salt) {
    return safeStoreWithOpenssl("-d", encrypted + "\n", hostId, salt);
}

}  // namespace testsupport
