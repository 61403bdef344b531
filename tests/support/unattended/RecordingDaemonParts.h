/*
 * Stands in for three controllers and the backend calls, keeping the arguments in public vectors
 * that a test reads directly. A call that takes a completion returns at once and parks it. The
 * parked completion runs when the test calls a complete method or, for the endpoint calls, picks
 * the callback out of its vector. Nothing here locks, so the calls and the checks belong on one
 * thread.
 */
#pragma once

// Doubles of the unattended daemon's components as its session controller
// and application use them: each records what it is asked and answers as
// the test says.
#include "unattended/applet/IAppletController.h"
#include "unattended/daemon/IUserInterfaceController.h"
#include "unattended/endpoints/IBackendEndpointCalls.h"
#include "unattended/update/IUpdateController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class RecordingUserInterface final : public quillon::unattended::IUserInterfaceController {
public:
    explicit RecordingUserInterface(helper::ApplicationType role = helper::ApplicationType::UnattendedUi)
        : _role(role) {}
    bool sendIpcMessageToUi(const std::string& message) override {
        // Recorded even when the answer is false; an empty message is how a test gets a failed
        // send.
        sent.push_back(message);
        return !message.empty();
    }
    bool sendSyncIpcMessageToUi(const std::string& message) override {
        sentSynchronously.push_back(message);
        return !message.empty();
    }
    helper::ApplicationType uiRole() const override { return _role; }

    std::vector<std::string> sent;
    std::vector<std::string> sentSynchronously;

private:
    helper::ApplicationType _role;
};

// Keeps each completion for the test to call.
class RecordingAppletController final : public quillon::unattended::IAppletController {
public:
    struct Start {
        std::string downloadUrl, binariesUrl, paramsUrl, version;
    };
    void startApplet(const std::string& downloadUrl, const std::string& binariesUrl, const std::string& paramsUrl,
                     const std::string& version) override {
        starts.push_back({downloadUrl, binariesUrl, paramsUrl, version});
    }
    void updateApplet(const std::string& url, const std::string& version) override {
        // Shares Start with startApplet: the one url lands in downloadUrl, and the two addresses
        // an update does not have stay empty.
        updates.push_back({url, "", "", version});
    }
    void downloadParams(const std::string& paramsUrl, ParamsDone whenDone) override {
        paramsFetches.push_back(paramsUrl);
        pendingParams.push_back(std::move(whenDone));
    }
    // Completes the oldest parameter fetch.
    void completeParams(bool written) {
        // Taken out of the list before it runs, so a completion that asks for parameters again
        // just adds a new entry at the end. One must be pending, as front() needs an element.
        auto done = std::move(pendingParams.front());
        pendingParams.erase(pendingParams.begin());
        done(written);
    }

    std::vector<Start> starts;
    std::vector<Start> updates;
    std::vector<std::string> paramsFetches;
    std::vector<ParamsDone> pendingParams;
};

class RecordingUpdateController final : public quillon::unattended::IUpdateController {
public:
    struct Download {
        std::string url, version;
        Done done;
    };
    void downloadUpdate(const std::string& url, const std::string& version, Done done) override {
        downloads.push_back({url, version, std::move(done)});
    }
    void installUpdate(const std::wstring& serviceName, Done done) override {
        installs.push_back(serviceName);
        pendingInstalls.push_back(std::move(done));
    }
    bool isUpdateAvailable() const override { return !available.empty(); }
    std::string getAvailableUpdateVersion() const override { return available; }

    // Completes the oldest download; a successful one makes its version
    // available.
    void completeDownload(bool ok) {
        // Entries stay in the vector and the index moves on: after two downloads and one
        // completion it is 1. The completed entry is moved from, so a test checks its url and
        // version beforehand. With none left, at() throws.
        auto download = std::move(downloads.at(completedDownloads++));
        if (ok) {
            // Set before the callback, so that code asking isUpdateAvailable() from inside it
            // already sees the new version. A failed download leaves an earlier version in place.
            available = download.version;
        }
        download.done(ok);
    }
    void completeInstall(bool ok) {
        auto done = std::move(pendingInstalls.front());
        pendingInstalls.erase(pendingInstalls.begin());
        // Cleared whatever ok says and before the callback, so a failed install leaves no update
        // available either.
        available.clear();
        done(ok);
    }

    std::vector<Download> downloads;
    std::size_t completedDownloads = 0;
    std::vector<std::wstring> installs;
    std::vector<Done> pendingInstalls;
    // Empty means no update; isUpdateAvailable() looks at nothing else.
    std::string available;
};

class ScriptedEndpointCalls final : public quillon::unattended::IBackendEndpointCalls {
public:
    bool requestAppletDownloadParam(const std::string& pinCode, AppletCallback callback) override {
        // The code and its callback are added together, so the same index in both vectors belongs
        // to one request.
        pinCodes.push_back(pinCode);
        appletAnswers.push_back(std::move(callback));
        return true;
    }
    bool requestUnattendedUpdateParams(UpdateCallback callback) override {
        updateAnswers.push_back(std::move(callback));
        return true;
    }

    std::vector<std::string> pinCodes;
    std::vector<AppletCallback> appletAnswers;
    std::vector<UpdateCallback> updateAnswers;
};

}  // namespace testsupport
