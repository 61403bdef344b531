#pragma once

#include "common/helper/CallbackGuard.h"
#include "common/logging/ILogger.h"
#include "common/logupload/IHttpPoster.h"
#include "common/logupload/IJsonTokenRequester.h"
#include "common/logupload/JsonRecords.h"
#include "common/scheduler/ITaskQueue.h"
#include "persistence/MemberVariable.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace common {

class IParams;

// Sends a text straight to the log-collection service, as one "Fatal" event
// posted to "<MonitoringUrl>/api/sendEvents" with the monitoring token in
// the body: the road for the failures the logger process reports about
// itself. A 403 answer fetches a new address and token through the token
// requester, which then go to the parameters, and every pending upload is
// sent again with the new token.
//
// Uploads that cannot go now (refused, failed, no address, a token request
// under way) wait in a list of at most kMaxPendingRequests, the oldest
// dropped first. Unless a token request will resend them, they are sent
// again after a back-off that starts at kFirstResendDelay and doubles up to
// kLastResendDelay, back to the start after an accepted upload; with no
// address the back-off asks for one through the token requester instead.
//
// The token travels only in the bodies and the parameters, never into the
// log. Used on the main thread, where the poster's completions and the
// queue's tasks run too.
class DirectFoundationLogSender {
public:
    struct SendEventRequest {
        std::string MonitoringToken;
        JsonRecords Records;

        template <typename Archive>
        void Persist(Archive& archive) {
            archive & persistence::member_variable("MonitoringToken", &MonitoringToken)
                & persistence::member_variable("Records", &Records);
        }
    };

    static constexpr const char* kEventsPath = "api/sendEvents";
    static constexpr std::size_t kMaxPendingRequests = 200;
    static constexpr std::int64_t kFirstResendDelayMs = 5 * 1000;
    static constexpr std::int64_t kLastResendDelayMs = 10 * 60 * 1000;

    DirectFoundationLogSender(std::unique_ptr<IHttpPoster> poster, IParams& params, std::unique_ptr<ITaskQueue> queue,
                              std::unique_ptr<IJsonTokenRequester> requester);
    // Pending uploads are dropped; answers still to come are ignored.
    ~DirectFoundationLogSender();
    DirectFoundationLogSender(const DirectFoundationLogSender&) = delete;
    DirectFoundationLogSender& operator=(const DirectFoundationLogSender&) = delete;

    void sendLog(const std::string& text);
    // The upload body of the text; empty when it cannot be written.
    std::string formatMessage(const std::string& text) const;

    std::size_t pendingCount() const;

private:
    void sendRequest(const std::string& body);
    void onAnswer(const std::string& body, std::int32_t status);
    void requestUrlAndToken();
    void resendPendingRequests();
    void resendRequest(const std::string& body);
    void addPending(const std::string& body);
    // The back-off resend, unless one is already waiting.
    void scheduleResend();

    std::unique_ptr<ILogger> _logger;
    std::unique_ptr<IHttpPoster> _poster;
    IParams& _params;
    std::unique_ptr<ITaskQueue> _queue;
    std::unique_ptr<IJsonTokenRequester> _requester;

    mutable std::mutex _pendingMutex;
    std::deque<std::string> _pending;

    std::string _monitoringToken;
    std::string _monitoringUrl;
    const std::string _hostId;
    const std::string _installationId;
    const std::string _deviceId;
    const std::string _sessionType;
    bool _tokenRequestRunning = false;

    bool _resendScheduled = false;
    std::int64_t _resendDelayMs = kFirstResendDelayMs;
    // Completions and tasks that outlive the sender find it gone.
    OwnerGuard<DirectFoundationLogSender> _self;
};

}  // namespace common
