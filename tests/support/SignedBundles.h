#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace testsupport {

// Bundles signed and packed by tests/peers/bundle_tool.py (the openssl
// command and Python's zipfile), so the program meets bytes it did not
// write. Each call throws std::runtime_error when the tool fails.

// A private key and self-signed certificate in a folder, and the signer's
// identity they give.
struct SigningKey {
    std::string key;
    std::string certificate;
    std::string identity;
};
SigningKey makeSigningKey(const std::string& folder, bool ellipticCurve = false);
// A key of that name made once per test process (RSA unless ellipticCurve),
// in a folder that lives as long as the process: making keys is slow.
const SigningKey& sharedSigningKey(const std::string& name, bool ellipticCurve = false);

// A folder X.app with the executable file Contents/MacOS/<program>.
void makeBundle(const std::string& bundle, const std::string& program, const std::string& programText);

void signBundle(const std::string& bundle, const SigningKey& key);

// What an archive holds beside the tree under its root.
struct ZipExtras {
    // (path below the root, attribute name, value): the sidecar entries.
    std::vector<std::tuple<std::string, std::string, std::string>> attributes;
    // Entries of exactly these names: files with the text, links to the
    // target.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> links;
    // (header name, the name of its Unicode path field, text).
    std::vector<std::tuple<std::string, std::string, std::string>> unicodeFiles;
    // Deflated files of that many zero bytes, a few kilobytes each in the
    // archive; files compressed with bzip2.
    std::vector<std::pair<std::string, std::uint64_t>> zeros{};
    std::vector<std::pair<std::string, std::string>> bzip2Files{};
    // What both headers of an entry say, whatever its data is: its
    // uncompressed size, a spoilt CRC, the encryption flag.
    std::vector<std::pair<std::string, std::uint64_t>> claimedSizes{};
    std::vector<std::string> badCrcs{};
    std::vector<std::string> encrypted{};
};
void zipTree(const std::string& archive, const std::string& root, const ZipExtras& extras = {});

}  // namespace testsupport
