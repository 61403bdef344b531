#pragma once

#include "persistence/MemberVariable.h"

#include <optional>
#include <string>

// The JSON records the daemon exchanges with the unattended backend over its
// web socket, one object per message, named by its "Type". Each record
// starts out holding its own type name; text fields start empty and optional
// fields absent. The backend's REST answers are DownloadApplet and
// UpdateYourself records too.
namespace quillon::unattended {

using persistence::member_variable;

// Only the type of a received message, to learn which record to read.
struct MessageType {
    std::string Type;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type);
    }
};

// Both ways: the backend's heartbeat and the daemon's.
struct HeartBeatMsg {
    std::string Type = "Heartbeat";

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type);
    }
};

// A session request: the applet to download and, optionally, where its
// binaries and the session's parameters come from.
struct DownloadApplet {
    std::string Type = "DownloadApplet";
    std::string DownloadUrl;
    std::optional<std::string> GetBinariesUrl;
    std::optional<std::string> GetParamsUrl;
    std::optional<std::string> Version;
    // A decimal number as text; see isForced.
    std::optional<std::string> Forced;

    // Empties the request, keeping its type.
    void clear();
    // Whether the backend asks to take over from a session already running:
    // the leading integer of "Forced" (blanks skipped, an optional sign, then
    // digits; none counts as 0) is not 0.
    bool isForced() const;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type) & member_variable("DownloadUrl", &DownloadUrl)
            & member_variable("GetBinariesUrl", &GetBinariesUrl) & member_variable("GetParamsUrl", &GetParamsUrl)
            & member_variable("Version", &Version) & member_variable("Forced", &Forced);
    }
};

// The company token was accepted; from now on the device token identifies
// this installation.
struct CompanyTokenAccepted {
    std::string Type = "CompanyTokenAccepted";
    std::string DeviceToken;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type) & member_variable("DeviceToken", &DeviceToken);
    }
};

struct DeviceTokenAccepted {
    std::string Type = "DeviceTokenAccepted";

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type);
    }
};

// An update archive and its version.
struct UpdateYourself {
    std::string Type = "UpdateYourself";
    std::string DownloadUrl;
    std::string NewVersion;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type) & member_variable("DownloadUrl", &DownloadUrl)
            & member_variable("NewVersion", &NewVersion);
    }
};

struct UninstallYourself {
    std::string Type = "UninstallYourself";

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type);
    }
};

// The name the technician gave the device.
struct SetDeviceName {
    std::string Type = "SetDeviceName";
    std::string DeviceName;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type) & member_variable("DeviceName", &DeviceName);
    }
};

// A new device token in place of the one held.
struct UpdateDeviceToken {
    std::string Type = "UpdateDeviceToken";
    std::string Token;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type) & member_variable("Token", &Token);
    }
};

// The user asked the agent to uninstall unattended access.
struct UninstallRequested {
    std::string Type = "UninstallRequested";

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type);
    }
};

struct UnattendedError {
    std::string Type = "UnattendedError";
    std::string Message;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type) & member_variable("Message", &Message);
    }
};

// The device report, sent on every connection and after a new device name.
struct DeviceUpdateMsg {
    std::string Type = "DeviceUpdate";
    std::string Platform;
    std::wstring OSName;
    std::wstring OSVersion;
    std::string HostName;
    std::string Version;
    std::string DeviceName;
    std::string IPAddress;
    std::string MacAddress;
    std::string TlsInfo;
    std::wstring SystemModel;
    std::wstring SystemManufacturer;
    std::wstring UserName;
    std::wstring Processor;
    std::wstring BiosVersion;
    std::wstring WindowsFolder;
    std::wstring SystemFolder;
    std::wstring UserLocale;
    std::string TimeZone;
    std::string TotalPhysicalMemory;
    std::string AvailablePhysicalMemory;
    std::string BiosSerialNumber;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("Type", &Type) & member_variable("Platform", &Platform)
            & member_variable("OSName", &OSName) & member_variable("OSVersion", &OSVersion)
            & member_variable("HostName", &HostName) & member_variable("Version", &Version)
            & member_variable("DeviceName", &DeviceName) & member_variable("IPAddress", &IPAddress)
            & member_variable("MacAddress", &MacAddress) & member_variable("TlsInfo", &TlsInfo)
            & member_variable("SystemModel", &SystemModel)
            & member_variable("SystemManufacturer", &SystemManufacturer) & member_variable("UserName", &UserName)
            & member_variable("Processor", &Processor) & member_variable("BiosVersion", &BiosVersion)
            & member_variable("WindowsFolder", &WindowsFolder) & member_variable("SystemFolder", &SystemFolder)
            & member_variable("UserLocale", &UserLocale) & member_variable("TimeZone", &TimeZone)
            & member_variable("TotalPhysicalMemory", &TotalPhysicalMemory)
            & member_variable("AvailablePhysicalMemory", &AvailablePhysicalMemory)
            & member_variable("BiosSerialNumber", &BiosSerialNumber);
    }
};

// Who the daemon is, sent base64-encoded in the web socket's "Authorization"
// header.
struct UnattendedAuthorizationHeader {
    std::string TokenValue;
    std::string InstallationId;
    std::string GroupId;
    std::string HostName;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("TokenValue", &TokenValue) & member_variable("InstallationId", &InstallationId)
            & member_variable("GroupId", &GroupId) & member_variable("HostName", &HostName);
    }
};

}  // namespace quillon::unattended
