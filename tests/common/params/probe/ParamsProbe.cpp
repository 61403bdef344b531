// Another process of the same installation, for the tests:
//   params_probe keychain-save FOLDER LABEL ACCOUNT PASSWORD
//   params_probe keychain-load FOLDER LABEL      (prints the account and the password, a line each)
//   params_probe rewrite FILE                    (rewrites the file until it is killed)
//   params_probe layer FILE                      (a layer over the file, driven by lines on its input:
//                                                 "set KEY VALUE" answers "set 1" or "set 0",
//                                                 "get KEY" answers "value VALUE")
//   params_probe count FILE KEY N                (sets KEY to 1, 2 ... N through one layer)
//   params_probe host-id SYSTEM_ROOT             (prints the machine's host id)
#include "common/credentialstorage/ICredentialStorage.h"
#include "common/params/ComputerParams.h"
#include "common/params/JsonFileParams.h"
#include "common/util/Utf.h"
#include "macos/Keychain.h"
#include "macos/SystemRoot.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int keychainSave(char** argv) {
    macos::setKeychainFolder(argv[2]);
    const auto storage = common::credentialstorage::ICredentialStorage::create();
    const bool saved = storage->saveCredentials(common::util::toWideString(argv[3]),
                                                common::util::toWideString(argv[4]),
                                                common::util::toWideString(argv[5]));
    return saved ? 0 : 1;
}

int keychainLoad(char** argv) {
    macos::setKeychainFolder(argv[2]);
    const auto storage = common::credentialstorage::ICredentialStorage::create();
    std::wstring account;
    std::wstring password;
    if (!storage->loadCredentials(common::util::toWideString(argv[3]), account, password)) {
        return 1;
    }
    std::printf("%s\n%s\n", common::util::toString(account).c_str(), common::util::toString(password).c_str());
    return 0;
}

// Every version of the file holds one block made of its number, so a reader
// can tell a whole version from a torn one.
int rewrite(char** argv) {
    common::JsonFileParams file(argv[2], false);
    for (unsigned long i = 1;; ++i) {
        const std::string piece = std::to_string(i) + ";";
        std::string block;
        while (block.size() < 200000) {
            block += piece;
        }
        file.setValue("Block", block);
    }
}

// Made before the first line is read, so that what another process writes
// meanwhile is the layer's to notice.
int layer(char** argv) {
    common::JsonFileParams file(argv[2], false);
    std::printf("opened\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        const auto blank = line.find(' ');
        const std::string command = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (command == "set") {
            const auto space = rest.find(' ');
            const bool stored = file.setValue(rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1));
            std::printf("set %d\n", stored ? 1 : 0);
        } else if (command == "get") {
            std::printf("value %s\n", file.getValue(rest, "").c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}

int count(char** argv) {
    common::JsonFileParams file(argv[2], false);
    const unsigned long last = std::stoul(argv[4]);
    for (unsigned long i = 1; i <= last; ++i) {
        if (!file.setValue(argv[3], std::to_string(i))) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keychain-save" && argc == 6) {
        return keychainSave(argv);
    }
    if (command == "keychain-load" && argc == 4) {
        return keychainLoad(argv);
    }
    if (command == "rewrite" && argc == 3) {
        return rewrite(argv);
    }
    if (command == "layer" && argc == 3) {
        return layer(argv);
    }
    if (command == "count" && argc == 5) {
        return count(argv);
    }
    if (command == "host-id" && argc == 3) {
        macos::setSystemRoot(argv[2]);
        std::printf("%s\n", common::ComputerParams::getEncryptionHostId().c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: params_probe keychain-save|keychain-load|rewrite|layer|count|host-id ...\n");
    return 2;
}
