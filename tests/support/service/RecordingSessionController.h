/*
 * Turns calls on the session controller into text lines in one vector, which a test compares whole
 * or filters by prefix with callsOf. The overrides build their line from the arguments and hand it
 * to note; arguments that a line leaves out, or shows only as present or absent, cannot be checked
 * through it. In the other direction, notify passes a client notification to the base class, which
 * delivers it. The vector has no lock, so calls and reads from different threads must be kept
 * apart by the test.
 */
#pragma once

#include "service/session/ISessionController.h"

#include "common/util/Utf.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A session controller that does nothing but note each call as a line
// ("stopSession(6)", "requestSendInputFail(1)", ...), and lets a test play
// the session's notifications to its clients (notify).
class RecordingSessionController final : public quillon::service::ISessionController {
public:
    using ServiceStatus = quillon::service::ServiceStatus;

    // The calls so far, in order.
    std::vector<std::string> calls;
    // What isMessageSentToBackend answers.
    bool messageSent = true;

    // The calls whose line begins with the prefix.
    std::vector<std::string> callsOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& call : calls) {
            // Searching backwards from position 0 can match only at the start, so the rest of the
            // line is not scanned. The prefix "requestSendChatMessage" also finds
            // "requestSendChatMessageToUi(...)"; with the opening bracket added it finds the first
            // kind alone. An empty prefix returns every line.
            if (call.rfind(prefix, 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }

    // Parameters come from the notification's signature and Arguments from the values passed, as
    // two separate packs. Deducing one pack from both would fail when the types differ, as with a
    // string literal for a const std::string& parameter.
    template <typename... Parameters, typename... Arguments>
    void notify(void (quillon::service::ISessionControllerClient::*notification)(Parameters...),
                Arguments&&... arguments) {
        notifyClients(notification, std::forward<Arguments>(arguments)...);
    }

    void startSession() override { note("startSession()"); }
    // The reason appears as the text common::toString gives, not as the number of the enumerator.
    void stopSession(common::AttendedStopReasonType reason) override {
        note("stopSession(" + std::string(common::toString(reason)) + ")");
    }
    void requestSendMediaMessage(const std::string& message) override { note("requestSendMediaMessage(" + message + ")"); }
    void requestReconnect() override { note("requestReconnect()"); }
    // Only the guid identifies the transfer in the line; the other fields of the info are not
    // recorded.
    void requestSendFileTransferGuid(const common::FileTransferInfo& info) override {
        note("requestSendFileTransferGuid(" + info.guid + ")");
    }
    void requestSendChatMessage(const std::string& message) override { note("requestSendChatMessage(" + message + ")"); }
    // The id and the time are noted only as present or not, and the args only by their number, so
    // a test can compare the line without knowing a generated id or the clock. Type 1, message 4,
    // id "abc", time 1700 and two args give "(1,4,id,time,2)"; an empty id, time 0 and no args
    // give "(1,4,,,0)".
    void requestSendSystemMessageToUi(common::SystemMessageType type, common::SystemMessage message,
                                      const std::string& messageId, std::int64_t time,
                                      const std::vector<std::string>& args) override {
        note("requestSendSystemMessageToUi(" + std::to_string(static_cast<int>(type)) + "," +
             std::to_string(static_cast<int>(message)) + "," + (messageId.empty() ? "" : "id") + "," +
             (time > 0 ? "time" : "") + "," + std::to_string(args.size()) + ")");
    }
    // Only the text and the missed flag are noted: "hi" with missed true gives
    // "requestSendChatMessageToUi(hi,1)".
    void requestSendChatMessageToUi(const std::string& message, const std::string& /*messageId*/,
                                    std::int64_t /*time*/, MessageSource /*source*/, bool missed) override {
        note("requestSendChatMessageToUi(" + message + "," + flag(missed) + ")");
    }
    void requestSendChatHistoryToUi() override { note("requestSendChatHistoryToUi()"); }
    void requestSendServiceStatus(const ServiceStatus& status) override {
        std::string value;
        // The status is a variant, and only the ElevationFailed alternative adds its detail. A
        // reason of 5 puts ",5" after the status name; for the other alternatives the name stands
        // alone.
        if (const auto* failed = std::get_if<quillon::service::ElevationFailed>(&status)) {
            value = "," + std::to_string(failed->reason);
        }
        note("requestSendServiceStatus(" + std::string(quillon::service::toString(status)) + value + ")");
    }
    // The measured values are left out here and in the processor, process and network usage calls
    // below, so a test can tell that a report was made and how often, but not what it held.
    void requestSendSystemInfo(const platform::SystemParameters& /*parameters*/) override {
        note("requestSendSystemInfo()");
    }
    void requestSendProcessorUsage(double /*usage*/) override { note("requestSendProcessorUsage()"); }
    void requestSendInputFail(bool failed) override { note("requestSendInputFail(" + flag(failed) + ")"); }
    void requestSendProcessPerformanceInfos(const std::vector<platform::ProcessPerformanceInfo>& /*infos*/) override {
        note("requestSendProcessPerformanceInfos()");
    }
    void requestSendNetworkUsage(const platform::TrafficInfo& /*traffic*/) override {
        note("requestSendNetworkUsage()");
    }
    void requestInstallUnattended(bool declined) override { note("requestInstallUnattended(" + flag(declined) + ")"); }
    void requestSendResetMediaConnection() override { note("requestSendResetMediaConnection()"); }
    void requestForcePasteEvent() override { note("requestForcePasteEvent()"); }
    // Written as the enumerator's number, so reordering the enumeration changes the lines that
    // tests expect.
    void requestSendAutologonEvent(AutologonEvent event) override {
        note("requestSendAutologonEvent(" + std::to_string(static_cast<int>(event)) + ")");
    }
    // Neither name is put into the line, so a test sees that the call came but not for which user.
    void requestSendQlnV4AutoLoginAvailable(const std::wstring& /*userName*/,
                                            const std::wstring& /*domainName*/) override {
        note("requestSendQlnV4AutoLoginAvailable()");
    }
    void requestSendQlnV4AutoLoginUnavailable() override { note("requestSendQlnV4AutoLoginUnavailable()"); }
    void onClipboardTextChanged(const std::string& text) override { note("onClipboardTextChanged(" + text + ")"); }
    void onFileBrowserPermissionRequest() override { note("onFileBrowserPermissionRequest()"); }
    void onFileBrowserPermissionResponse(bool declined) override {
        note("onFileBrowserPermissionResponse(" + flag(declined) + ")");
    }
    // The fields stand in the order type, component, required action, message. The message comes
    // last and is copied as it is, so it may contain commas itself.
    void onFatalErrorOccured(const interprocess::ipcmessages::FatalError& error) override {
        note("onFatalErrorOccured(" + std::to_string(static_cast<int>(error.type)) + "," +
             std::to_string(static_cast<int>(error.component)) + "," +
             std::to_string(static_cast<int>(error.requiredAction)) + "," + error.message + ")");
    }
    void onLoggerProcessErrorOccured(const std::string& message) override {
        note("onLoggerProcessErrorOccured(" + message + ")");
    }
    void onPermissionsGranted() override { note("onPermissionsGranted()"); }
    void onFileSendRequested(const std::string& path) override { note("onFileSendRequested(" + path + ")"); }
    void onFileSendCancelled(const std::string& guid) override { note("onFileSendCancelled(" + guid + ")"); }
    void onFileDownloadRequested(const std::string& guid, const std::string& path) override {
        note("onFileDownloadRequested(" + guid + "," + path + ")");
    }
    void onCustomerControllingAction(bool inProgress) override {
        note("onCustomerControllingAction(" + flag(inProgress) + ")");
    }
    void resetRcPause() override { note("resetRcPause()"); }
    void onCustomerScreenShareStateChanged(const interprocess::ipcmessages::ScreenShare& screenShare) override {
        note("onCustomerScreenShareStateChanged(" + std::to_string(static_cast<int>(screenShare.state)) + ")");
    }
    // The one override that leaves no line: it is const and calls is not mutable. The answer is
    // whatever the test put into messageSent.
    bool isMessageSentToBackend() const override { return messageSent; }
    bool stop() override {
        note("stop()");
        // The base class still does its own stopping after the note, and its result is passed on
        // unchanged.
        return Stoppable::stop();
    }

private:
    // Keeps flags to one character, as in "requestSendInputFail(1)".
    static std::string flag(bool value) { return value ? "1" : "0"; }
    // Appends at the end, which is what gives calls its order.
    void note(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace testsupport
