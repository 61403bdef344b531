#include "macos/SystemProxies.h"

#include "macos/FileContent.h"
#include "macos/linux/TextSetting.h"

namespace macos {

namespace {

TextSetting& fileSetting() {
    static TextSetting path("/etc/quillon/proxies.json");
    return path;
}

std::optional<long long> integerMember(const rapidjson::Document& document, const char* name) {
    const auto member = document.FindMember(name);
    if (member == document.MemberEnd() || !member->value.IsInt64()) {
        return std::nullopt;
    }
    return member->value.GetInt64();
}

std::optional<std::string> stringMember(const rapidjson::Document& document, const char* name) {
    const auto member = document.FindMember(name);
    if (member == document.MemberEnd() || !member->value.IsString()) {
        return std::nullopt;
    }
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

ProxySetting settingOf(const rapidjson::Document& document, const std::string& kind) {
    ProxySetting setting;
    setting.enable = integerMember(document, (kind + "Enable").c_str());
    setting.host = stringMember(document, (kind + "Proxy").c_str());
    setting.port = integerMember(document, (kind + "Port").c_str());
    return setting;
}

}  // namespace

std::optional<SystemProxies> copySystemProxies() {
    rapidjson::Document document;
    if (readJsonObjectFile(systemProxiesFile(), document) != JsonObjectFile::Read) {
        return std::nullopt;
    }
    return SystemProxies{settingOf(document, "HTTP"), settingOf(document, "HTTPS")};
}

void setSystemProxiesFile(const std::string& path) {
    fileSetting().set(path);
}

std::string systemProxiesFile() {
    return fileSetting().get();
}

}  // namespace macos
