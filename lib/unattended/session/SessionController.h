#pragma once

#include "unattended/protocol/BackendMessages.h"
#include "unattended/session/ISessionController.h"

#include "common/connection/IConnectionControllerDelegate.h"
#include "common/events/Events.h"
#include "common/metrics/Record.h"
#include "interprocess/IIpcController.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace quillon::unattended {

// The daemon's link to its backend. Its timed checks belong to the
// connection or the acceptance that started them: each connect and each
// start of heartbeat checking opens a generation of its own, and a check of
// an older one ends without acting, so a fast reconnect never doubles the
// heartbeats nor lets an old connection's authentication check restart a
// newer link.
class SessionController final : public ISessionController,
                                public common::IConnectionControllerDelegate,
                                public interprocess::IIpcControllerClient {
public:
    // The update being handled (the update flow).
    struct ActualUpdate {
        enum class State : std::uint32_t { NotStarted = 0, Downloading = 1, Downloaded = 2, Installing = 3 };
        State state = State::NotStarted;
        std::string version;
    };

    explicit SessionController(SessionControllerParts parts);
    ~SessionController() override;

    void startSession(const std::string& url) override;
    void stopSession(common::UnattendedStopReasonType type) override;
    void requestReconnect() override;
    void startUnattendedUpdateChecking() override;
    void onFatalErrorOccured(const std::string& message) override;
    void rcSessionStarted() override;
    void rcSessionEnded() override;
    void allPermissionsAreGranted() override;

    void onConnectionControllerConnected(std::string proxyHost, unsigned short proxyPort, std::string proxyUser,
                                         std::string proxyPassword) override;
    void onConnectionControllerDisconnected(bool willReconnect) override;
    void onConnectionControllerMessageReceived(const std::vector<std::uint8_t>& message) override;
    void onConnectionControllerRequestProxyCredentials(const std::string& description) override;

    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;

    static const char* getPlatform() { return "Mac"; }
    static const char* getTlsSupport() { return ""; }
    const ActualUpdate& actualUpdate() const { return _actualUpdate; }

private:
    void loadConnectionHeaders();
    void sendDeviceUpdate();
    void sendHeartbeat();
    void sendUninstallRequested();
    void persistDeviceToken(const std::string& token);
    void startHeartbeatChecking();
    void stopHeartbeatChecking();
    void heartbeatCheck(bool& reschedule, std::uint64_t generation, std::int64_t timeoutMs, std::int64_t periodMs,
                        std::int64_t onlinePeriodMinutes);
    void handleSessionChangeEvent(const std::shared_ptr<const common::events::LogonSessionChangeEvent>& event);
    void startRCSession(const DownloadApplet& request);
    void onSessionRequest(const DownloadApplet& request);
    void refuseSessionRequest();
    bool sessionBusy() const { return _rcSessionRunning || _preparing != Preparing::None; }
    void onSessionParamsFetched(bool written);
    void onCompanyTokenAccepted(const CompanyTokenAccepted& message);
    void onDeviceTokenAccepted();
    void onUpdateDeviceToken(const UpdateDeviceToken& message);
    void onSetDeviceName(const SetDeviceName& message);
    void onJoinSessionRequest(const std::string& pinCode);
    helper::ApplicationType agentRole() const;
    void record(const char* tag, std::map<std::string, common::metrics::Value> values = {}) const;
    void recordIdle() const;

    // The update flow.
    void startUpdateChecking(const common::ITaskQueue::Task& check);
    void startUpdateFlow(const UpdateYourself& update);
    void onUpdateDownloaded(bool ok);
    void installUpdate();
    // Between sessions: a downloaded update that waited for one to end.
    void installWaitingUpdate();
    void onUpdateInstalled(bool ok);

    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<common::IConnectionController> _connectionController;
    std::unique_ptr<IAppletController> _appletController;
    std::unique_ptr<IUpdateController> _updateController;
    std::unique_ptr<IBackendEndpointCalls> _endpointCalls;
    std::unique_ptr<platform::SystemInformation> _systemInformation;
    std::unique_ptr<common::AddressInfo> _addressInfo;
    std::weak_ptr<IUserInterfaceController> _userInterface;
    interprocess::IIpcController& _ipcController;
    interprocess::IProcessManager& _processManager;
    common::IParams& _params;
    std::weak_ptr<common::metrics::IMetricsCollector> _metricsCollector;
    std::unique_ptr<common::ILogger> _logger;
    std::shared_ptr<common::ISteadyClock> _clock;

    ActualUpdate _actualUpdate;
    common::ISteadyClock::TimePoint _lastBackendHeartbeat;
    common::ISteadyClock::TimePoint _lastOnlineLog;
    bool _heartbeatChecking = false;
    bool _authenticated = false;
    common::UnattendedStopReasonType _stopType = common::UnattendedStopReasonType::None;
    DownloadApplet _pendingRequest;
    bool _rcSessionRunning = false;
    // A session inside the daemon on its way: its parameters being fetched,
    // or handed to the daemon, which has not yet reported it started. One
    // session request at a time: others meanwhile are refused as during a
    // session.
    enum class Preparing { None, Fetching, Starting };
    Preparing _preparing = Preparing::None;
    bool _allPermissionsGranted = false;
    // Which heartbeat checking and which connection a timed check belongs to.
    std::uint64_t _heartbeatGeneration = 0;
    std::uint64_t _connectionGeneration = 0;
    std::list<boost::signals2::scoped_connection> _subscriptions;
};

}  // namespace quillon::unattended
