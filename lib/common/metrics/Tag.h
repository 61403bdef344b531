/*
 * Gives the metric tags as compile-time C strings, grouped in nested structs that hold no data of
 * their own and serve only as scopes. Record keeps its tag as a std::string, and that text, not
 * the constant's name, is what goes out in JSON and log lines. The three groups start their texts
 * with "health-", "rcs-" and "unattended-". As the constants are pointers, compare them through a
 * std::string or by characters; == between two of them compares addresses.
 */
#pragma once

namespace common::metrics {

// The tags of the health and usage events, as the log-collection service
// knows them.
struct Tag {
    struct Health {
        // This text is also the start of the next one, so a prefix search for it finds both;
        // compare whole tags to tell them apart.
        static constexpr const char* ServiceStarting = "health-service-starting";
        static constexpr const char* ServiceStartingAsAdmin = "health-service-starting-as-admin";
        static constexpr const char* RcStarting = "health-rc-starting";
        static constexpr const char* UiConnected = "health-ui-connected";
        static constexpr const char* DataChannelPing = "health-data-channel-ping";
        static constexpr const char* DataChannelPong = "health-data-channel-pong";
        static constexpr const char* DataChannelUnreliable = "health-data-channel-unreliable";
        static constexpr const char* DataChannelConnected = "health-data-channel-connected";
        // A search for "health-session-connect" finds this tag and the next two; with a hyphen at
        // the end it finds only the accepted and rejected ones.
        static constexpr const char* SessionConnected = "health-session-connected";
        static constexpr const char* SessionConnectAccepted = "health-session-connect-accepted";
        static constexpr const char* SessionConnectRejected = "health-session-connect-rejected";
        static constexpr const char* MediaOfferReceived = "health-media-offer-received";
        static constexpr const char* MediaStreamArrived = "health-media-stream-arrived";
        static constexpr const char* MediaIceConnectionStuck = "health-media-ice-connection-stuck";
        // Here "start" comes before "service-mode-elevation", so the prefix
        // "health-service-mode-elevation-" finds the two tags below but not this one.
        static constexpr const char* StartServiceModeElevation = "health-start-service-mode-elevation";
        static constexpr const char* ServiceModeElevationFailed = "health-service-mode-elevation-failed";
        static constexpr const char* ServiceModeElevationWrongCredentials =
            "health-service-mode-elevation-wrong-credentials";
        static constexpr const char* FatalErrorPickedUp = "health-fatal-error-picked-up";
        static constexpr const char* ServiceQuitRequested = "health-service-quit-requested";
    };
    // The texts use the short prefix "rcs-" rather than the struct's name, so a search by the name
    // finds none of them.
    struct RemoteControlSession {
        static constexpr const char* UseDesktopDuplication = "rcs-use-desktop-duplication";
        static constexpr const char* UseScreenServer = "rcs-use-screen-server";
        static constexpr const char* ScreenCapturerMac = "rcs-screen-capturer-mac";
        static constexpr const char* CreateScreenCapturerFailed = "rcs-create-screen-capturer-failed";
        static constexpr const char* AllPermissionGranted = "rcs-all-permission-granted";
        static constexpr const char* PermissionMissing = "rcs-permission-missing";
        static constexpr const char* QuitReason = "rcs-quit-reason";
    };
    struct Unattended {
        static constexpr const char* UnattendedStarting = "unattended-starting";
        // The prefix "unattended-update-" takes in more than the download and install tags:
        // "unattended-update-device-token", further down, begins with it too.
        static constexpr const char* UnattendedUpdateDownloadStarting = "unattended-update-download-starting";
        static constexpr const char* UnattendedUpdateDownloadSuccess = "unattended-update-download-success";
        static constexpr const char* UnattendedUpdateDownloadFailed = "unattended-update-download-failed";
        static constexpr const char* UnattendedUpdateInstallStarting = "unattended-update-install-starting";
        static constexpr const char* UnattendedUpdateInstallFailed = "unattended-update-install-failed";
        static constexpr const char* UnattendedUpdateMaxTryCountExceeded = "unattended-update-max-try-count-exceeded";
        static constexpr const char* UnattendedUpdateRequested = "unattended-update-requested";
        static constexpr const char* UnattendedConnectionRequest = "unattended-connection-request";
        static constexpr const char* UnattendedDisconnected = "unattended-disconnected";
        static constexpr const char* UnattendedUpdateDeviceToken = "unattended-update-device-token";
        static constexpr const char* UnattendedSessionRequested = "unattended-session-requested";
        static constexpr const char* UnattendedSessionForcedTakeover = "unattended-session-forced-takeover";
        static constexpr const char* UnattendedSessionFailed = "unattended-session-failed";
        // This tag and the next differ only in the words "company" and "device", so a search for
        // "token-accepted" finds both.
        static constexpr const char* UnattendedCompanyTokenAccepted = "unattended-company-token-accepted";
        static constexpr const char* UnattendedDeviceTokenAccepted = "unattended-device-token-accepted";
        static constexpr const char* UnattendedStateIdle = "unattended-state-idle";
        // "insession" is one word here, unlike in the constant's name; a text derived from the
        // name would not match.
        static constexpr const char* UnattendedStateInSession = "unattended-state-insession";
        static constexpr const char* UnattendedStateStopped = "unattended-state-stopped";
    };
};

}  // namespace common::metrics
