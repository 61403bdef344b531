#pragma once

#include "loggerprocess/HttpNetworkManager.h"
#include "loggerprocess/ITimer.h"
#include "loggerprocess/JsonDataTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QNetworkReply;

namespace common {
class IParams;
}

namespace loggerprocess {

// Gathers the log records of the local roles (and the process's own lines)
// into batches of 100 and uploads each to the log-collection service at
// "MonitoringUrl" + "/api/sendEvents" with the monitoring token. A failed
// batch is kept (at most 51; the records of a batch past them are dropped and
// counted) and sent again every five seconds; a refused one renews the token
// from the backend, and the kept batches wait until a new token comes (from
// the backend, or stored in the parameters by another process); a network
// failure holds the batches back while a small probe is sent in their place
// until the service answers again. A batch that never fills goes once an
// hour. The parameters are read as they are at each batch: the session id
// and company id that the role stores after this process started go with the
// batches from then on. The unattended updater's log
// ("appdata/UnattendedUpdater.csv" of the current folder) is imported at
// start-up and at the flush. Main thread only, except the append of the
// process's own lines, which takes the batch lock.
class LogCollector : public QObject {
    Q_OBJECT

public:
    static constexpr int kBatchSize = 100;
    static constexpr std::size_t kMaxPendingRequests = 51;

    struct Settings {
        std::chrono::milliseconds resendInterval{5000};
        std::chrono::milliseconds sendInterval{3600000};
        // How long the final flush waits for a token request and for its
        // uploads to finish before the process quits anyway.
        std::chrono::milliseconds flushGracePeriod{5000};
        // How long it waits instead while the log-collection service cannot
        // be reached and batches are kept: they go once it answers again.
        std::chrono::milliseconds flushOutageWait{60000};
        // The import of the updater's log: how often the polling task looks
        // for its end mark, and how long start-up and the flush wait for it.
        std::chrono::milliseconds updaterPollInterval{1000};
        std::chrono::milliseconds updaterStartWait{1000};
        std::chrono::milliseconds updaterExitWait{30000};
    };

    enum class TimerRole { Resend, Send, FlushGrace };

    // What the process gives the collector; tests give doubles.
    struct Environment {
        std::function<std::unique_ptr<ITimer>(TimerRole)> createTimer = [](TimerRole) { return ITimer::create(); };
        // Ends the process's event loop.
        std::function<void()> quit;
        // The upload client; the keychain's unless given.
        std::unique_ptr<HttpNetworkManager> networkManager;
    };

    LogCollector(QObject* parent, common::IParams& params);
    LogCollector(QObject* parent, common::IParams& params, Settings settings, Environment environment);
    ~LogCollector() override;

    // One record: a JSON object is added to the batch, which is sent when it
    // holds 100 entries; anything else is logged and dropped.
    void addLog(const QJsonDocument& record);
    // Sends what is left (kept batches and the current one, after a token
    // request under way has ended) and quits once every upload has finished
    // or the grace period is over; while the service cannot be reached, once
    // the kept batches have gone after it answers again, or the longer wait
    // for it is over. What could not be sent is counted in one log line. A
    // second call sends nothing more.
    void flushAndExit();

signals:
    void requestFailed(const QString& errorString);

private:
    enum class AfterReply { Continue, FinishFlush };
    // A batch of records, or the probe of the network's health, whose failure
    // is never kept.
    enum class Upload { Batch, Probe };

    struct RunningRequest {
        JsonDataTypes::JsonRecords records;
        // The token it carries: a refusal of an older one says nothing of the
        // current one.
        std::string token;
        Upload upload = Upload::Batch;
    };

    JsonDataTypes::JsonRecords prepareLogSendingRequest(QJsonArray& logs);
    void sendLogs(JsonDataTypes::JsonRecords&& records, AfterReply afterReply, Upload upload = Upload::Batch);
    void onUploadError(QNetworkReply* reply, int id, QNetworkReply::NetworkError error);
    void onUploadFinished(QNetworkReply* reply, int id, AfterReply afterReply);
    void resendPendingRequests();
    // Keeps the batch when there is room; counts its records as dropped
    // otherwise. False when it was dropped.
    bool storePending(JsonDataTypes::JsonRecords&& records);
    void onCheckPendingRequest();
    void onSendLogsAfterTimeLimitExceeded();
    QJsonArray takeBatch();

    void requestUrlAndToken();
    void onTokenReply(QNetworkReply* reply);
    void reloadParamEntries();
    // While the current token is the refused one: takes a token another
    // process stored in the parameters meanwhile; true when there is one.
    bool takeStoredToken();
    bool tokenRefused() const;

    void runHealthStateChecking(bool on);
    QJsonArray prepareHealthStateCheckLog() const;

    static bool isUpdaterLogFileExists();
    // Waits on a polling thread for the updater's end mark, at most the
    // timeout, then imports the log; returns with no polling thread left.
    bool checkUpdaterLogsForSignal(std::chrono::milliseconds timeout);
    void readFromUpdaterLogs();

    void sendFinalRequests();
    // Whether the flush waits for the service to answer again with kept
    // batches to send.
    bool flushWaitsForService() const;
    void quitWhenFlushIsDone();
    void onFlushGraceOver();
    void quitOnce();
    void reportUnsentRecords() const;

    common::IParams& params;
    Settings settings;
    Environment environment;
    std::unique_ptr<HttpNetworkManager> networkManager;
    std::shared_ptr<QJsonArray> logArray;
    std::string monitoringToken;
    std::string monitoringUrl;
    std::string hostId;
    std::string installationId;
    std::string deviceId;
    std::string platform;
    std::string companyId;
    std::string sessionType;
    std::string lastSessionId;
    std::shared_ptr<std::mutex> batchMutex;
    bool tokenRequestRunning = false;
    std::map<int, RunningRequest> runningRequests;
    std::vector<JsonDataTypes::JsonRecords> pendingRequests;
    std::mutex pendingRequestsMutex;
    int lastNetworkError = 0;
    std::unique_ptr<ITimer> resendTimer;
    bool healthStateChecking = false;
    bool flushStarted = false;
    std::atomic<bool> updaterLogPolling{false};
    std::unique_ptr<ITimer> sendTimer;
    // The flush: waiting for the token request, the final batch handed out,
    // the quit asked for.
    std::unique_ptr<ITimer> flushGraceTimer;
    bool flushWaitsForToken = false;
    bool flushWaitsLonger = false;
    bool finalBatchSent = false;
    bool quitRequested = false;
    // The token the service refused, while no other has come.
    std::optional<std::string> refusedToken;
    // Records of batches that found no room among the kept ones.
    std::size_t droppedRecords = 0;
};

}  // namespace loggerprocess
