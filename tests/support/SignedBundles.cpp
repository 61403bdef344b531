/*
 * Makes signing keys, small application bundles and zip archives for tests. Keys, signatures and
 * archives come from a Python tool run as a child process, while the bundle's folders and program
 * file are written directly. A bundle has to exist before it is signed, and signed before it is
 * zipped if the archive is to hold the signature. A failing tool run throws, so a test does not go
 * on with half-made files.
 */
#include "support/SignedBundles.h"

#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace testsupport {

namespace {

std::string tool(std::vector<std::string> arguments) {
    // After this insertion the subcommand, such as "sign", is at index 2, where the error message
    // picks it up.
    arguments.insert(arguments.begin(), {"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/bundle_tool.py"});
    std::string output;
    if (runProgram(arguments, &output) != 0) {
        throw std::runtime_error("bundle_tool.py " + arguments[2] + " failed");
    }
    // The printed line end would otherwise become part of the identity that makeSigningKey()
    // stores.
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

}  // namespace

SigningKey makeSigningKey(const std::string& folder, bool ellipticCurve) {
    std::vector<std::string> arguments{"key", folder};
    if (ellipticCurve) {
        arguments.emplace_back("--ec");
    }
    const std::string identity = tool(arguments);
    return SigningKey{folder + "/key.pem", folder + "/cert.pem", identity};
}

// A key is made on the first request for its name and reused until the process ends. That first
// call also settles the kind of key: a later one with the same name gets the same key, whatever
// `ellipticCurve` says. The returned reference stays valid as more keys are added, since map
// elements do not move.
const SigningKey& sharedSigningKey(const std::string& name, bool ellipticCurve) {
    static TempDir folder;
    static std::map<std::string, SigningKey> keys;
    auto found = keys.find(name);
    if (found == keys.end()) {
        found = keys.emplace(name, makeSigningKey(folder.file(name), ellipticCurve)).first;
    }
    return found->second;
}

void makeBundle(const std::string& bundle, const std::string& program, const std::string& programText) {
    const std::string path = bundle + "/Contents/MacOS/" + program;
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before it is made executable.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << programText;
    ::chmod(path.c_str(), 0755);
}

void signBundle(const std::string& bundle, const SigningKey& key) {
    tool({"sign", bundle, key.key, key.certificate});
}

void zipTree(const std::string& archive, const std::string& root, const ZipExtras& extras) {
    std::vector<std::string> arguments{"zip", archive, root};
    // Each entry becomes an option followed by a fixed number of values, so one attribute adds
    // four arguments. No shell is involved, and spaces or quotes in names and contents arrive
    // unchanged.
    for (const auto& [path, name, value] : extras.attributes) {
        arguments.insert(arguments.end(), {"--attr", path, name, value});
    }
    for (const auto& [name, content] : extras.files) {
        arguments.insert(arguments.end(), {"--raw", name, content});
    }
    for (const auto& [name, target] : extras.links) {
        arguments.insert(arguments.end(), {"--raw-link", name, target});
    }
    for (const auto& [name, unicodeName, content] : extras.unicodeFiles) {
        arguments.insert(arguments.end(), {"--raw-unicode", name, unicodeName, content});
    }
    for (const auto& [name, size] : extras.zeros) {
        arguments.insert(arguments.end(), {"--zeros", name, std::to_string(size)});
    }
    for (const auto& [name, content] : extras.bzip2Files) {
        arguments.insert(arguments.end(), {"--bzip2", name, content});
    }
    for (const auto& [name, size] : extras.claimedSizes) {
        arguments.insert(arguments.end(), {"--claim", name, std::to_string(size)});
    }
    for (const std::string& name : extras.badCrcs) {
        arguments.insert(arguments.end(), {"--bad-crc", name});
    }
    for (const std::string& name : extras.encrypted) {
        arguments.insert(arguments.end(), {"--encrypted", name});
    }
    tool(arguments);
}

}  // namespace testsupport
