/*
 * Answers whether a privacy permission is granted by looking it up in a JSON file in a folder set
 * at run time. The file is read again for each question, so an edit takes effect without a
 * restart. With no folder, no file or no entry the answer is yes; a file that is there but cannot
 * be read as a JSON object gives no.
 */
#include "macos/PrivacyPermissions.h"

#include "macos/FileContent.h"
#include "macos/Installed.h"

#include <rapidjson/document.h>

#include <mutex>

namespace macos {

namespace {

const char* const kStateFileName = "permissions.json";

// The folder is shared by all threads: hold the mutex while touching it.
struct Settings {
    std::mutex mutex;
    std::string folder;
};

Settings& settings() {
    static Settings instance;
    return instance;
}

// Linux asks nobody: the state file stands for the user's choices in the
// system's privacy settings, and a request shows no prompt.
class FilePrivacyPermissions final : public IPrivacyPermissions {
public:
    bool isGranted(PrivacyPermission permission) override {
        const std::string path = permissionStateFile();
        if (path.empty()) {
            return true;
        }
        rapidjson::Document document;
        const JsonObjectFile file = readJsonObjectFile(path, document);
        if (file != JsonObjectFile::Read) {
            return file == JsonObjectFile::Missing;
        }
        const auto member = document.FindMember(toString(permission));
        // Once the entry exists only a JSON true grants: false, null, 1 or "true" in quotes all
        // refuse.
        return member == document.MemberEnd() || member->value.IsTrue();
    }

    bool request(PrivacyPermission permission) override { return isGranted(permission); }
};

}  // namespace

// These names are the keys looked up in the state file: after renaming one, its existing entries
// go unnoticed and the permission counts as granted.
const char* toString(PrivacyPermission permission) {
    switch (permission) {
        case PrivacyPermission::Accessibility: return "Accessibility";
        case PrivacyPermission::ScreenRecording: return "ScreenRecording";
    }
    return "Unknown";
}

std::shared_ptr<IPrivacyPermissions> IPrivacyPermissions::create() {
    return std::make_shared<FilePrivacyPermissions>();
}

IPrivacyPermissions& privacyPermissions() {
    return *Installed<IPrivacyPermissions>::get();
}

void setPrivacyPermissions(std::shared_ptr<IPrivacyPermissions> permissions) {
    Installed<IPrivacyPermissions>::set(std::move(permissions));
}

void setPermissionStateFolder(const std::string& folder) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.folder = folder;
}

std::string permissionStateFile() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.folder.empty() ? std::string() : s.folder + "/" + kStateFileName;
}

}  // namespace macos
