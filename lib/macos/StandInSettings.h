#pragma once

#include <string>

namespace macos {

// The machine the stand-ins emulate, described by an optional JSON file that
// an installation (or a test) puts beside the program: where the system's
// folders are, which launchctl and su to run, where the keychain, the trusted
// certificates and the proxy settings live, which macOS version the program
// believes it runs on, the user's languages, the program that opens URLs, and
// for the headless user interface the board file of the general pasteboard,
// the screen's lock state at start, the user's defaults and whether the
// control socket opens, the code-signing identity of a program that runs
// outside a bundle, and the X display whose monitors stand for the Mac's
// displays. Any member left out keeps its default, and a missing file
// changes nothing.
//
// {
//   "systemRoot": "/",                  facts under /proc, /sys, /etc
//   "systemFilesRoot": "/",             Library/LaunchDaemons, LaunchAgents
//   "temporaryFilesPrefix": "/var/tmp/",
//   "runtimeFilesPrefix": "/var/run/",
//   "launchctl": ["/path/launchctl", "--state-folder", "/path/state"],
//   "su": "/bin/su",
//   "keychainFolder": "/var/lib/quillon/keychain",
//   "certificateBundle": "/etc/ssl/certs/ca-certificates.crt",
//   "certificateFolder": "/var/lib/quillon/certificates",
//   "proxiesFile": "/etc/quillon/proxies.json",
//   "macosVersion": "10.15.0",
//   "preferredLanguages": ["de-DE"],
//   "openUrlsWith": ["/usr/bin/xdg-open"],   none by default: URLs are only recorded
//   "pasteboardFile": "/var/lib/quillon/pasteboard.json",
//   "screenLocked": false,
//   "userDefaults": {"AppleInterfaceStyle": "Dark"},
//   "controlSocket": false,
//   "codeSigningIdentity": "<SHA-256 of the signer's public key, 64 hex digits>",
//   "xDisplay": ":1"                    the displays are this X display's, and
//                                       remote input goes to it
// }
//
// Applied once at start-up, before anything reads the settings. Returns false
// when the file exists but cannot be read or is not such an object; nothing
// is applied then, and `problem` (when given) says what is wrong. A program
// must not run on then: the file's presence says that an emulated machine is
// meant, and the defaults are the real system's folders.
bool applyStandInSettings(const std::string& path, std::string* problem = nullptr);

// The file's name; it lies in the application's main folder.
inline constexpr const char* kStandInSettingsFileName = "standins.json";

}  // namespace macos
