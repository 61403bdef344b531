/*
 * Extracts a zip archive and restores the extended attributes it carries as sidecar files. The
 * archive is unpacked first; then its directory is read again, each sidecar's JSON object is
 * decoded and written to the file it names, and the sidecar folder is removed. A sidecar is read,
 * and attributes are written, only along paths free of symbolic links.
 */
#include "macos/Ditto.h"

#include "macos/ExtendedAttributes.h"
#include "macos/FileContent.h"
#include "macos/Unzip.h"
#include "macos/ZipDirectory.h"

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <filesystem>

#include <sys/stat.h>

#include <optional>

namespace macos {

namespace {

constexpr const char* kSidecarFolder = "__MACOSX";
constexpr int kFailed = 1;

std::optional<std::string> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Four characters become three bytes, less one for each '=' at the end: "QUI=" decodes to
    // three bytes and is cut to the two of "AB".
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = ::EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                                         reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<int>(text.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // The block decoder counts the padding as zero bytes.
    std::size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) {
        ++padding;
    }
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

// Every step from the folder down is a real folder or file, never a link, so
// an attribute cannot land outside the folder.
bool reachedWithoutLinks(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    std::filesystem::path path = folder;
    for (const auto& step : relative) {
        path /= step;
        struct stat info {};
        // A step that is missing or cannot be examined counts as not reached, the same as a link.
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            return false;
        }
    }
    return true;
}

// "dir/._name" below "__MACOSX/" names the sidecar of "dir/name"; empty for
// any other entry.
std::filesystem::path sidecarTarget(const std::string& entryName) {
    const std::string prefix = std::string(kSidecarFolder) + "/";
    // The prefix test comes first, so back() is never called on an empty name.
    if (entryName.compare(0, prefix.size(), prefix) != 0 || entryName.back() == '/') {
        return {};
    }
    const std::filesystem::path inside(entryName.substr(prefix.size()));
    const std::string leaf = inside.filename().string();
    // A bare "._" names no file and is no sidecar.
    if (leaf.size() <= 2 || leaf.compare(0, 2, "._") != 0) {
        return {};
    }
    return inside.parent_path() / leaf.substr(2);
}

bool applySidecar(const std::filesystem::path& folder, const std::string& entryName,
                  const std::filesystem::path& target, IExtendedAttributes& attributes) {
    if (!reachedWithoutLinks(folder, entryName)) {
        return false;
    }
    rapidjson::Document document;
    // The object maps attribute names to values in base64.
    if (readJsonObjectFile((folder / entryName).string(), document) != JsonObjectFile::Read) {
        return false;
    }
    if (!reachedWithoutLinks(folder, target)) {
        // A sidecar of a file the archive does not hold has nothing to go on.
        std::error_code error;
        // Does not follow a link at the target itself, so a target that is a link, even a dangling
        // one, exists and makes the sidecar fail.
        return !std::filesystem::exists(std::filesystem::symlink_status(folder / target, error));
    }
    for (const auto& member : document.GetObject()) {
        if (!member.value.IsString()) {
            return false;
        }
        const auto value = decodeBase64(std::string(member.value.GetString(), member.value.GetStringLength()));
        if (!value || !attributes.write((folder / target).string(), member.name.GetString(), *value)) {
            // Attributes written before the failing one stay in place.
            return false;
        }
    }
    return true;
}

class LinuxDitto final : public IDitto {
public:
    int extractZip(const std::string& archive, const std::string& folder) override {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return kFailed;
        }
        const UnzipExtraction extraction = unzipInto(archive, folder, UnzipOptions{true});
        if (!extraction.refusal.empty()) {
            return kFailed;
        }
        if (extraction.status != 0) {
            // The unzip status is passed on as it is; other failures give kFailed.
            return extraction.status;
        }
        // Listed again only once the archive passed: unzip has read it whole.
        const auto entries = readZipDirectory(archive);
        if (!entries) {
            return kFailed;
        }
        const auto attributes = IExtendedAttributes::create();
        bool applied = true;
        bool sidecars = false;
        for (const auto& entry : *entries) {
            const auto target = sidecarTarget(entry.names.back());
            if (entry.symbolicLink || entry.directory || target.empty()) {
                // Folders, links and other entries below "__MACOSX/" carry no attributes, but they
                // still mean there is a folder to remove.
                sidecars = sidecars || entry.names.back().rfind(std::string(kSidecarFolder) + "/", 0) == 0;
                continue;
            }
            sidecars = true;
            // applySidecar() stands first so that it runs for every sidecar: one failure makes the
            // result fail but does not skip the rest.
            applied = applySidecar(folder, entry.names.back(), target, *attributes) && applied;
        }
        // Also false when the folder is not there, which leaves nothing to remove.
        if (sidecars && reachedWithoutLinks(folder, kSidecarFolder)) {
            std::filesystem::remove_all(std::filesystem::path(folder) / kSidecarFolder, error);
        }
        // A sidecar folder that could not be removed fails the extraction too.
        return applied && !error ? 0 : kFailed;
    }
};

}  // namespace

std::unique_ptr<IDitto> IDitto::create() {
    return std::make_unique<LinuxDitto>();
}

}  // namespace macos
