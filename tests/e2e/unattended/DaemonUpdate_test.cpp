// The unattended daemon replaces its own bundle end to end: it runs from a
// signed "KelvoroRemoteSupportUnattended.app" registered with our launchctl,
// the backend stand-in offers a signed update that nginx serves, and after
// the daemon has ended for it, the launchctl's boot starts the new bundle;
// of two offers during a session, the one offered last is installed when the
// session ends, whichever download ends last, under the name a quoted header
// gives it.
#include "DaemonMachine.h"
#include "common/params/JsonFileParams.h"
#include "interprocess/IpcMessage.h"
#include "service/session/BackendPeer.h"
#include "support/IpcPeerProcess.h"
#include "support/NginxServer.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RoleInstall.h"
#include "support/RunProgram.h"
#include "support/SessionBackend.h"
#include "support/SignedBundles.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::RoleInstall;
using testsupport::SessionBackend;
using namespace std::chrono_literals;

// Builds three signed bundles that differ in a version mark, installs the first and serves the
// other two as archives through nginx. A test registers the installed daemon, offers updates over
// the backend's web socket and waits until launchctl lists no daemon process. Only then does it
// read the version mark and unattended.json, since the bundle is replaced while the daemon is
// still up. Log lines serve as the signal for steps that leave nothing else to observe.
constexpr const char* kDaemon = "KelvoroRemoteSupportUnattendedDaemon";
constexpr const char* kBundle = "KelvoroRemoteSupportUnattended.app";
// The process id keeps the installations of test programs running at the same time apart.
const std::string kInstallationId = "upd" + std::to_string(::getpid());

class DaemonUpdateTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the role's folders and the nginx root
    // exist. The checks here are EXPECT because gtest's ASSERT returns from the function, which a
    // constructor does not allow.
    DaemonUpdateTest() {
        fs::create_directories(role.file("files/Library/LaunchDaemons"));
        // Must come before the first makeBundle, which signs with it. The installed bundle and
        // both updates share this one key.
        key = testsupport::makeSigningKey(folder.file("key"));
        makeBundle(role.install() + "/" + kBundle, "1.0.0.1");
        // Each update has a parent folder of its own, so zipping that folder packs exactly one
        // bundle.
        makeBundle(folder.file("update/") + kBundle, "1.0.0.2");
        testsupport::zipTree(nginx.root() + "/update.zip", folder.file("update"));
        makeBundle(folder.file("update3/") + kBundle, "1.0.0.3");
        testsupport::zipTree(nginx.root() + "/update3.zip", folder.file("update3"));
        EXPECT_TRUE(backend.command(SessionBackend::tokens("company-secret", "device-secret")));
    }

    // The daemon's bundle: its program and the programs beside it, a
    // version mark, signed by our key.
    void makeBundle(const std::string& bundle, const std::string& version) const {
        const std::string programs = bundle + "/Contents/MacOS";
        fs::create_directories(programs);
        for (const char* program : {kDaemon, "launchctl", "crashpad_handler", "SolvaneRemoteSupportLoggerProcess"}) {
            // copy_file throws when a program is missing or the target exists, so a bundle is
            // never signed half filled.
            fs::copy_file(std::string(QUILLON_BIN_DIR) + "/" + program, programs + "/" + program);
        }
        std::ofstream(programs + "/KelvoroRemoteSupportUnattended") << "#!/bin/sh\nexit 0\n";
        fs::permissions(programs + "/KelvoroRemoteSupportUnattended", fs::perms::owner_all);
        fs::create_directories(bundle + "/Contents/Resources");
        // The programs are the same in each bundle, so this mark is what tells the versions apart
        // after an update.
        std::ofstream(bundle + "/Contents/Resources/version.txt") << version;
        // Signing comes last because the signature covers the contents; a file changed afterwards
        // would no longer match it.
        testsupport::signBundle(bundle, key);
    }
    int daemonPid() const { return testsupport::listedDaemonPid(role); }
    // Registered from its bundle, as launchd runs it, and linked to the
    // backend.
    void startDaemon() {
        // The program is started from inside the bundle, so that the registered daemon is the one
        // whose bundle gets replaced.
        const std::string program = role.install() + "/" + kBundle + "/Contents/MacOS/" + kDaemon;
        ASSERT_EQ(testsupport::runProgram({program, "-regsvc", "-InstallationId", kInstallationId, "-WebsiteUrl",
                                           "wss://localhost:" + std::to_string(backend.port()) + "/ws",
                                           "-CompanyToken", "company-secret"}),
                  0);
        // Connection 1 is the daemon's first link. The wait after the boot asks for connection 2,
        // so a message of the first run cannot satisfy it.
        ASSERT_TRUE(backend.waitForMessage("DeviceUpdate", 1, 60s)) << role.serviceLog();
    }
    // The file is opened anew at each call to see the daemon's latest writes, and "<absent>" tells
    // a missing key from an empty value.
    std::string installed(const char* key) const {
        return common::JsonFileParams(role.install() + "/unattended.json", true).getValue(key, "<absent>");
    }
    std::string bundleVersion() const {
        return testsupport::readFile(role.install() + "/" + kBundle + "/Contents/Resources/version.txt");
    }

    // The order of the members matters: the folder comes first, the settings are made in it, the
    // servers use the settings, and the role takes the folder's paths. Destruction runs the other
    // way round.
    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    SessionBackend backend{"", settings.server, SessionBackend::Options{false, true}};
    // /slow serves the same archive as /update, held to 4 MB per second so that it ends after
    // /quoted. The escapes of /quoted reach the client as filename="update 3.zip", a name with a
    // space that differs from update3.zip on the server.
    testsupport::NginxServer nginx{
        settings.server,
        "location = /update { add_header Content-Disposition \"attachment; filename=update.zip\"; "
        "try_files /update.zip =404; }\n"
        "location = /slow { limit_rate 4m; add_header Content-Disposition \"attachment; filename=update.zip\"; "
        "try_files /update.zip =404; }\n"
        "location = /quoted { add_header Content-Disposition \"attachment; filename=\\\"update 3.zip\\\"\"; "
        "try_files /update3.zip =404; }\n"
        "location = /params.json { try_files /params.json =404; }"};
    RoleInstall role{kDaemon, testsupport::daemonMachine(folder, kInstallationId)};
    testsupport::SigningKey key;
};

TEST_F(DaemonUpdateTest, ASignedUpdateReplacesTheBundleAndTheBootStartsIt) {
    startDaemon();
    const int first = daemonPid();
    ASSERT_GT(first, 0);

    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UpdateYourself","DownloadUrl":")" +
                                                     nginx.url("/update") + R"(","NewVersion":"1.0.0.2"})")));
    // Process id 0 means that no daemon runs any more, so the bundle read next is the final one.
    ASSERT_TRUE(testsupport::waitFor([&] { return daemonPid() == 0; }, 60s)) << role.serviceLog();
    EXPECT_EQ(bundleVersion(), "1.0.0.2");
    EXPECT_EQ(installed("UpdateTryCount"), "1");
    EXPECT_EQ(installed("LastUpdateVersion"), "1.0.0.2");
    const std::string log = role.serviceLog();
    EXPECT_NE(log.find("unattended update started successfully."), std::string::npos) << log;
    EXPECT_NE(log.find("Quit with reason: UpdateRequest"), std::string::npos) << log;
    // Nothing of the install is left beside the bundle.
    for (const auto& entry : fs::directory_iterator(role.install())) {
        // A leading dot marks a hidden entry, and none may remain in the installation folder.
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }

    ASSERT_EQ(role.launchctl({"boot", role.file("files/Library/LaunchDaemons")}), 0);
    ASSERT_TRUE(backend.waitForMessage("DeviceUpdate", 2, 60s)) << role.serviceLog();
    const int second = daemonPid();
    EXPECT_GT(second, 0);
    // A different process id shows that the boot started a new process.
    EXPECT_NE(second, first);
}

TEST_F(DaemonUpdateTest, OfTwoOffersTheLaterIsInstalledWhenTheSessionEnds) {
    SessionBackend sessionBackend{QUILLON_SESSION_PROTOCOL_PYTHON_DIR, settings.server};
    // Written before the session request, since the daemon fetches it by the GetParamsUrl sent
    // there.
    nginx.write("params.json", R"({"SessionId":"S-9","WebsocketUrl":"wss://localhost:)" +
                                   std::to_string(sessionBackend.port()) + R"(/session/S-9"})");
    startDaemon();
    testsupport::IpcPeerProcess agent(kInstallationId, "UnattendedUi", "Unattended");
    ASSERT_TRUE(agent.waitFor("connected Unattended", 30s)) << role.serviceLog();
    // The synchronous send makes sure that the daemon knows of the permissions before the request
    // arrives. With them the session runs inside the daemon, so no archive is needed at /none.zip.
    agent.command("sync Unattended " +
                  interprocess::IpcMessage::ToString(interprocess::ipcmessages::AllPermissionsGranted{}));
    ASSERT_TRUE(agent.waitFor("synchronous send: 1"));
    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"DownloadApplet","DownloadUrl":")" +
                                                     nginx.url("/none.zip") + R"(","GetParamsUrl":")" +
                                                     nginx.url("/params.json") + R"("})")));
    ASSERT_TRUE(sessionBackend.waitForMessage("ConnectToSession", 1, 60s)) << role.serviceLog();
    ASSERT_TRUE(sessionBackend.command(SessionBackend::accept({})));

    // The first offer arrives slowly, after the second.
    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UpdateYourself","DownloadUrl":")" +
                                                     nginx.url("/slow") + R"(","NewVersion":"1.0.0.2"})")));
    // Sent without waiting for the first download, so that both are under way together and the
    // later offer finishes first.
    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UpdateYourself","DownloadUrl":")" +
                                                     nginx.url("/quoted") + R"(","NewVersion":"1.0.0.3"})")));
    // nginx logs a request when it has finished with it, so an entry here means that the answer is
    // over, not just begun.
    const auto downloaded = [&](const char* location) {
        for (const auto& entry : nginx.accessEntries()) {
            if (entry.uri == location) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return downloaded("/quoted") && downloaded("/slow"); }, 60s));
    // This log line shows that the update is held back while the session runs.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return role.serviceLog().find("Update will be started after session ends.") != std::string::npos; },
        30s))
        << role.serviceLog();
    // The slow one's answer has been read whole by the daemon too.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const std::string log = role.serviceLog();
        const auto first = log.find("downloaded file write succeeded");
        // Two separate matches are needed, one for each download. The npos test comes first
        // because npos + 1 wraps to 0 and would search from the start again.
        return first != std::string::npos && log.find("downloaded file write succeeded", first + 1) != std::string::npos;
    }, 30s)) << role.serviceLog();

    // The technician ends the session: the update goes in, and the daemon
    // ends for it.
    ASSERT_TRUE(sessionBackend.command(SessionBackend::event(sessiontest::peer::endedEvent("e-1", 1000, 1))));
    ASSERT_TRUE(testsupport::waitFor([&] { return daemonPid() == 0; }, 60s)) << role.serviceLog();
    EXPECT_EQ(bundleVersion(), "1.0.0.3");
    EXPECT_EQ(installed("LastUpdateVersion"), "1.0.0.3");
    // The archive lies under the name from the header, its space kept and its quotes removed.
    EXPECT_TRUE(fs::exists(role.install() + "/update 3.zip"));
    EXPECT_NE(role.serviceLog().find("Quit with reason: UpdateRequest"), std::string::npos) << role.serviceLog();
    agent.quit();
}

}  // namespace
