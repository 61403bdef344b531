#include "macos/StandInSettings.h"

#include "macos/CodeSignature.h"
#include "macos/FileContent.h"
#include "macos/Keychain.h"
#include "macos/ControlSocket.h"
#include "macos/KeychainCertificates.h"
#include "macos/LaunchdTools.h"
#include "macos/Pasteboard.h"
#include "macos/PreferredLanguages.h"
#include "macos/SessionDictionary.h"
#include "macos/SystemFolders.h"
#include "macos/SystemProxies.h"
#include "macos/SystemRoot.h"
#include "macos/SystemVersion.h"
#include "macos/UrlOpener.h"
#include "macos/UserDefaults.h"
#include "macos/XDisplay.h"
#include "macos/XTestInputDevices.h"

#include <rapidjson/document.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace macos {

namespace {

// Nothing unless the value is an array of texts throughout: a single other item refuses the whole.
// An empty array gives an empty list, so a caller that needs at least one item must check for that
// itself.
std::optional<std::vector<std::string>> stringArray(const rapidjson::Value& value) {
    if (!value.IsArray()) {
        return std::nullopt;
    }
    std::vector<std::string> items;
    for (const auto& item : value.GetArray()) {
        if (!item.IsString()) {
            return std::nullopt;
        }
        // Passing the length keeps a text whole even when it holds a zero character.
        items.emplace_back(item.GetString(), item.GetStringLength());
    }
    return items;
}

std::optional<SystemVersion> versionOf(const std::string& text) {
    SystemVersion version{0, 0, 0};
    char rest = 0;
    // The count of conversions tells the cases apart, as the last %c succeeds only when something
    // follows the third number: "10.15" gives 2 and leaves the patch at 0, "10.15.7" gives 3,
    // while "10" gives 1 and "10.15.7b" gives 4, and both of these are refused.
    const int parsed = std::sscanf(text.c_str(), "%d.%d.%d%c", &version.major, &version.minor, &version.patch, &rest);
    if (parsed < 2 || parsed > 3) {
        return std::nullopt;
    }
    return version;
}

}  // namespace

bool applyStandInSettings(const std::string& path, std::string* problem) {
    const auto refuse = [problem](const std::string& why) {
        if (problem != nullptr) {
            *problem = why;
        }
        return false;
    };
    rapidjson::Document document;
    const JsonObjectFile file = readJsonObjectFile(path, document);
    if (file == JsonObjectFile::Missing) {
        // A file that is there but cannot be read still says that an emulated
        // machine is meant.
        struct stat info {};
        // lstat looks at the name itself, so a symbolic link whose target is gone counts as a file
        // that is there and is refused, not taken for a missing one.
        return ::lstat(path.c_str(), &info) != 0 ? true : refuse("it cannot be read");
    }
    if (file == JsonObjectFile::Broken) {
        return refuse("it is not a JSON object");
    }

    // Everything is checked before anything is applied, so a broken file
    // leaves every default in place.
    std::vector<std::function<void()>> apply;
    // The members whose setter takes a single text; another of that kind needs only a row here.
    const struct {
        const char* name;
        void (*set)(const std::string&);
    } texts[] = {
        {"systemRoot", setSystemRoot},
        {"systemFilesRoot", setSystemFilesRoot},
        {"temporaryFilesPrefix", setTemporaryFilesPrefix},
        {"runtimeFilesPrefix", setRuntimeFilesPrefix},
        {"su", setSuPath},
        {"keychainFolder", setKeychainFolder},
        {"certificateBundle", setSystemCertificateBundle},
        {"certificateFolder", setCertificateFolder},
        {"proxiesFile", setSystemProxiesFile},
        {"pasteboardFile", setPasteboardFile},
        {"codeSigningIdentity", setCodeSigningIdentity},
    };
    for (const auto& setting : texts) {
        const auto member = document.FindMember(setting.name);
        if (member == document.MemberEnd()) {
            continue;
        }
        if (!member->value.IsString()) {
            return refuse(std::string("\"") + setting.name + "\" must be a text");
        }
        // The setter and the text are copied into the closure, because the loop's variables are
        // gone by the time it runs.
        apply.emplace_back([set = setting.set, value = std::string(member->value.GetString())] { set(value); });
    }
    if (const auto member = document.FindMember("launchctl"); member != document.MemberEnd()) {
        const auto command = stringArray(member->value);
        if (!command || command->empty()) {
            return refuse("\"launchctl\" must be a non-empty array of texts");
        }
        apply.emplace_back([command = *command] { setLaunchctlCommand(command); });
    }
    if (const auto member = document.FindMember("openUrlsWith"); member != document.MemberEnd()) {
        const auto command = stringArray(member->value);
        if (!command || command->empty()) {
            return refuse("\"openUrlsWith\" must be a non-empty array of texts");
        }
        apply.emplace_back([command = *command] { setUrlOpenCommand(command); });
    }
    if (const auto member = document.FindMember("preferredLanguages"); member != document.MemberEnd()) {
        const auto languages = stringArray(member->value);
        // Unlike the two commands above, an empty list is accepted here.
        if (!languages) {
            return refuse("\"preferredLanguages\" must be an array of texts");
        }
        apply.emplace_back([languages = *languages] { setPreferredLanguages(languages); });
    }
    const struct {
        const char* name;
        void (*set)(bool);
    } switches[] = {
        {"screenLocked", setScreenLockedAtStart},
        {"controlSocket", setControlSocketEnabled},
    };
    for (const auto& setting : switches) {
        const auto member = document.FindMember(setting.name);
        if (member == document.MemberEnd()) {
            continue;
        }
        if (!member->value.IsBool()) {
            return refuse(std::string("\"") + setting.name + "\" must be true or false");
        }
        apply.emplace_back([set = setting.set, value = member->value.GetBool()] { set(value); });
    }
    if (const auto member = document.FindMember("userDefaults"); member != document.MemberEnd()) {
        std::map<std::string, std::string> defaults;
        bool texts = member->value.IsObject();
        if (texts) {
            for (const auto& entry : member->value.GetObject()) {
                // Once an entry is not a text the flag stays false, so the remaining ones are
                // skipped and the half-filled map is dropped by the refusal below.
                texts = texts && entry.value.IsString();
                if (texts) {
                    // If a name occurs twice, the later value replaces the earlier.
                    defaults[entry.name.GetString()] = entry.value.GetString();
                }
            }
        }
        if (!texts) {
            return refuse("\"userDefaults\" must be an object of texts");
        }
        apply.emplace_back([defaults] { setUserDefaults(defaults); });
    }
    if (const auto member = document.FindMember("macosVersion"); member != document.MemberEnd()) {
        // The type is asked first because GetString may only be called on a text; any other type
        // ends in the same refusal as a malformed version.
        const auto version = member->value.IsString() ? versionOf(member->value.GetString()) : std::nullopt;
        if (!version) {
            return refuse("\"macosVersion\" must be a version such as \"10.15\"");
        }
        apply.emplace_back([version = *version] { setSystemVersion(version); });
    }
    if (const auto member = document.FindMember("xDisplay"); member != document.MemberEnd()) {
        if (!member->value.IsString()) {
            return refuse("\"xDisplay\" must be a text");
        }
        std::string why;
        // The display and its input devices are opened here, among the checks, and not in the
        // queued step: opening can fail, and a failure must still be able to refuse the whole
        // file.
        const auto display = openXDisplay(member->value.GetString(), &why);
        if (!display) {
            return refuse("\"xDisplay\": " + why);
        }
        // Remote input goes to the display that capture reads.
        auto input = openXTestInputDevices(member->value.GetString(), &why);
        if (!input) {
            return refuse("\"xDisplay\": " + why);
        }
        apply.emplace_back([display = *display, input = std::move(input)] {
            useXDisplay(display);
            useInputDevices(input);
        });
    }
    // The steps return nothing, so none can refuse any more. They run in the order they were
    // queued, the display and its input last.
    for (const auto& step : apply) {
        step();
    }
    return true;
}

}  // namespace macos
