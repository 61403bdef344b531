#include "macos/PrivacyPermissions.h"

#include "macos/Installed.h"

#include <rapidjson/document.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace macos {

namespace {

const char* const kStateFileName = "permissions.json";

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
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return true;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        if (document.HasParseError() || !document.IsObject()) {
            return false;
        }
        const auto member = document.FindMember(toString(permission));
        return member == document.MemberEnd() || member->value.IsTrue();
    }

    bool request(PrivacyPermission permission) override { return isGranted(permission); }
};

}  // namespace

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
