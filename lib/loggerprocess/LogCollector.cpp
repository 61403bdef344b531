/*
 * Gathers log records into batches and uploads them, by size from addLog and by time from the send
 * timer. Each upload stays in runningRequests until its reply finishes; a batch that cannot be
 * sent, or whose upload fails, goes to the bounded pendingRequests, which the resend timer
 * empties. While lastNetworkError is set, resending sends a single probe in place of the kept
 * batches. flushAndExit starts the ending: it sends what is left, waits for replies within a grace
 * period and calls environment.quit once. The current batch is shared with the message handler and
 * may be touched only under batchMutex.
 */
#include "loggerprocess/LogCollector.h"

#include "loggerprocess/ForeignText.h"
#include "loggerprocess/LoggingCategories.h"
#include "loggerprocess/MessageHandler.h"

#include "common/params/IParams.h"
#include "common/params/JsonFileParams.h"
#include "common/util/ApplicationPaths.h"

#include <QCoreApplication>
#include <QNetworkReply>

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <utility>

namespace loggerprocess {

namespace {

const char* const kUploadPath = "api/sendEvents";
const char* const kFailedRequestPrefix = "LoggerProcess Query Error Occured, error: ";

// A body without an events array counts as 0, since toArray() then gives an empty one.
std::size_t recordsIn(const JsonDataTypes::JsonRecords& records) {
    return static_cast<std::size_t>(records.body.value(JsonDataTypes::JsonKey::Events).toArray().size());
}

}  // namespace

LogCollector::LogCollector(QObject* parent, common::IParams& params)
    : LogCollector(parent, params, Settings(), Environment()) {}

// The network manager is taken out of the environment member, not the parameter, so environment
// has to be initialised first.
LogCollector::LogCollector(QObject* parent, common::IParams& parameters, Settings collectorSettings,
                           Environment collectorEnvironment)
    : QObject(parent),
      params(parameters),
      settings(collectorSettings),
      environment(std::move(collectorEnvironment)),
      networkManager(environment.networkManager ? std::move(environment.networkManager)
                                                : std::make_unique<HttpNetworkManager>()),
      logArray(std::make_shared<QJsonArray>()),
      batchMutex(std::make_shared<std::mutex>()) {
    if (!environment.quit) {
        environment.quit = [] { QCoreApplication::quit(); };
    }
    monitoringToken = params.getValue("MonitoringToken", "");
    monitoringUrl = params.getValue("MonitoringUrl", "");
    hostId = params.getValue("HostId", "");
    installationId = params.getValue("InstallationId", "");
    deviceId = params.getValue("DeviceId", "");
    companyId = params.getValue("CompanyId", "");
    // The default matters beyond the label: "Unattended" makes prepareLogSendingRequest read the
    // session id from params.json instead of params.
    sessionType = params.getValue("SessionType", "Unattended");

    resendTimer = environment.createTimer(TimerRole::Resend);
    sendTimer = environment.createTimer(TimerRole::Send);
    flushGraceTimer = environment.createTimer(TimerRole::FlushGrace);
    // Hands over the same array and mutex, not copies, so the process's own log lines join the
    // batch that clients' records go to.
    MessageHandler::setLogCollector(logArray, batchMutex);

    // A token without an address passes here; sendLogs notices the empty monitoringUrl and asks
    // then.
    if (monitoringToken.empty()) {
        requestUrlAndToken();
    }
    resendTimer->start(settings.resendInterval, ITimer::Mode::Repeating, [this] { onCheckPendingRequest(); });
    sendTimer->start(settings.sendInterval, ITimer::Mode::Repeating, [this] { onSendLogsAfterTimeLimitExceeded(); });
    platform = "mac";
    if (isUpdaterLogFileExists()) {
        checkUpdaterLogsForSignal(settings.updaterStartWait);
    }
}

LogCollector::~LogCollector() {
    // Replies still open go with the access manager; none of them may reach
    // this object on the way.
    for (QNetworkReply* reply : networkManager->findChildren<QNetworkReply*>()) {
        // The upload handlers use the reply itself as their context object, so the end of this
        // collector would not disconnect them.
        reply->disconnect();
    }
    // The own log's adding follows this collector's checking only.
    if (healthStateChecking) {
        MessageHandler::enableAddingLogsIntoRequests(true);
    }
}

void LogCollector::addLog(const QJsonDocument& record) {
    if (!record.isObject()) {
        qCCritical(LogCollectorLog) << "Json parsing error:" << foreignText(QString::fromUtf8(record.toJson()));
        return;
    }
    QJsonArray content;
    {
        // The lock covers only the append and the swap. Sending writes log lines, and the message
        // handler holds the same mutex, so logging under the lock could block on itself.
        std::lock_guard<std::mutex> lock(*batchMutex);
        logArray->append(record.object());
        if (logArray->size() < kBatchSize) {
            return;
        }
        content.swap(*logArray);
    }
    JsonDataTypes::JsonRecords batch = prepareLogSendingRequest(content);
    // During an outage a full batch is kept without trying the network. If the store is full too,
    // it goes on to sendLogs, as an attempt is the last chance to save it.
    if (healthStateChecking && pendingRequests.size() < kMaxPendingRequests) {
        pendingRequests.push_back(std::move(batch));
        return;
    }
    sendLogs(std::move(batch), AfterReply::Continue);
}

// Empties the caller's array into the new request. An empty array is accepted and gives a request
// without events, as the final batch of a flush may be.
JsonDataTypes::JsonRecords LogCollector::prepareLogSendingRequest(QJsonArray& logs) {
    QJsonArray events;
    events.swap(logs);
    std::string sessionId;
    if (sessionType == "Unattended") {
        const boost::filesystem::path file = common::util::getApplicationMainPath() / "params.json";
        // The error code keeps exists() from throwing; a path that cannot be checked counts as an
        // absent file.
        boost::system::error_code error;
        if (boost::filesystem::exists(file, error)) {
            lastSessionId = common::JsonFileParams(file, true).getValue("SessionId", "");
            sessionId = lastSessionId;
        } else {
            // The last id serves one more batch after the file has gone.
            sessionId = std::move(lastSessionId);
            // A moved-from string has no specified content, so it is cleared explicitly. With id A
            // read last, the first batch after the file has gone carries A and the second an empty
            // id.
            lastSessionId.clear();
        }
    } else {
        sessionId = params.getValue("SessionId", "");
    }
    // The role may make its company id after this process started.
    companyId = params.getValue("CompanyId", companyId);
    // The session type travels as the component and the host id as the computer id.
    return JsonDataTypes::JsonRecords(installationId, sessionType, hostId, sessionId, deviceId, events, platform,
                                      companyId);
}

// Returns false when the store is full. The batch is then lost, and its records are added to
// droppedRecords for the report at the end: a refused batch of 5 events adds 5.
bool LogCollector::storePending(JsonDataTypes::JsonRecords&& records) {
    if (pendingRequests.size() < kMaxPendingRequests) {
        pendingRequests.push_back(std::move(records));
        return true;
    }
    droppedRecords += recordsIn(records);
    return false;
}

// Uploads only with an address, a token not known as refused and no token request running.
// Otherwise a batch goes to the store and a probe is discarded, since it carries nothing to keep.
// No reply follows in those cases, so afterReply has no effect.
void LogCollector::sendLogs(JsonDataTypes::JsonRecords&& records, AfterReply afterReply, Upload upload) {
    if (tokenRequestRunning) {
        qCInfo(LogCollectorLog) << "Monitoring token request is running, add pending request.";
        if (upload == Upload::Batch) {
            storePending(std::move(records));
        }
        return;
    }
    if (tokenRefused()) {
        // It would only be refused again, and start another renewal.
        qCInfo(LogCollectorLog) << "Monitoring token was refused, add pending request.";
        if (upload == Upload::Batch) {
            storePending(std::move(records));
        }
        return;
    }
    if (monitoringUrl.empty()) {
        qCInfo(LogCollectorLog) << "Monitoring url is empty, request token, add pending request.";
        if (upload == Upload::Batch) {
            storePending(std::move(records));
        }
        requestUrlAndToken();
        return;
    }
    const QString url = QString::fromStdString(monitoringUrl) + QLatin1Char('/') + QLatin1String(kUploadPath);
    // Built before the records are moved into runningRequests below; afterwards they would no
    // longer be here to read.
    const QJsonObject body{{JsonDataTypes::JsonKey::MonitoringToken, QString::fromStdString(monitoringToken)},
                           {JsonDataTypes::JsonKey::Records, records.body}};
    // Shared by every upload of the process; ids are never reused.
    static std::uint64_t nextQueryId = 0;
    const int id = static_cast<int>(nextQueryId++);
    // Entered before the request starts, so both handlers can find it. The token is kept with it
    // because the current one may have changed by the time the reply comes.
    runningRequests[id] = RunningRequest{std::move(records), monitoringToken, upload};
    QNetworkReply* reply = networkManager->executeRequest(url, body, HttpNetworkManager::Post);
    // The error signal comes before finished, so this handler still finds the entry that
    // onUploadFinished erases.
    connect(
        reply, &QNetworkReply::errorOccurred, reply,
        [this, reply, id](QNetworkReply::NetworkError error) { onUploadError(reply, id, error); },
        Qt::DirectConnection);
    connect(
        reply, &QNetworkReply::finished, reply,
        [this, reply, id, afterReply] { onUploadFinished(reply, id, afterReply); }, Qt::DirectConnection);
}

void LogCollector::onUploadError(QNetworkReply* reply, int id, QNetworkReply::NetworkError error) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto running = runningRequests.find(id);
    const bool probe = running != runningRequests.end() && running->second.upload == Upload::Probe;
    // A batch the service calls malformed would fail the same way each time, so it is not stored.
    // After other errors a copy goes to the store, while the entry itself stays until the reply
    // finishes.
    if (error == QNetworkReply::ProtocolInvalidOperationError && status == 400) {
        qCCritical(LogCollectorLog) << "Bad request was sent to midden, it can not process it, do not store it as "
                                       "pending request, possible log loss.";
    } else if (probe || running == runningRequests.end()) {
        // The probe only asks whether the service answers: nothing to keep.
    } else if (!storePending(JsonDataTypes::JsonRecords(running->second.records))) {
        qCCritical(LogCollectorLog) << "Max Stored Pending Requests reached, possible log loss";
    }
    qCCritical(LogCollectorLog) << "Failed to send request with error:" << foreignText(reply->errorString())
                                << "Status code:" << status;
    if (error == QNetworkReply::ContentAccessDenied) {
        qCInfo(LogCollectorLog) << "Request send is denied, new monitoring token is required."
                                << foreignText(reply->errorString());
        // Only a token still in use is marked. If an upload sent with T1 is denied after T2 has
        // arrived, T2 stays unmarked.
        if (running != runningRequests.end() && running->second.token == monitoringToken) {
            refusedToken = monitoringToken;
        }
        requestUrlAndToken();
    } else if (error != lastNetworkError) {
        // Reached only when the error differs from the last one: three refused connections in a
        // row are reported once, a refused connection followed by a timeout twice. A success
        // resets the comparison.
        emit requestFailed(QLatin1String(kFailedRequestPrefix) + HttpNetworkManager::errorCodeToString(error));
        lastNetworkError = error;
        runHealthStateChecking(true);
    }
}

// Runs after failed uploads as well, because a reply finishes in either case; the outcome is read
// from reply->error(). The reply stays usable to the end of this method, as deleteLater waits for
// the event loop.
void LogCollector::onUploadFinished(QNetworkReply* reply, int id, AfterReply afterReply) {
    qCDebug(LogCollectorLog) << "Request was sent successfully, erasing from runningRequests with id:" << id;
    runningRequests.erase(id);
    reply->deleteLater();
    if (params.hasValue("TestLoggerProcessFailedNetwork")) {
        emit requestFailed(QLatin1String(kFailedRequestPrefix) + QStringLiteral("Simulated Error"));
    }
    if (reply->error() == QNetworkReply::NoError) {
        // Has to be reset before resendPendingRequests is called below, which would otherwise send
        // another probe instead of the kept batches.
        lastNetworkError = QNetworkReply::NoError;
        runHealthStateChecking(false);
        // The flush has no time to wait for the next round of the timer; the
        // kept batches get the grace period of their own.
        if (flushStarted && !pendingRequests.empty() && !quitRequested) {
            resendPendingRequests();
            flushGraceTimer->start(settings.flushGracePeriod, ITimer::Mode::SingleShot,
                                   [this] { onFlushGraceOver(); });
        }
    }
    if (afterReply == AfterReply::FinishFlush) {
        if (reply->error() != QNetworkReply::NoError) {
            qCCritical(LogCollectorLog) << "Flush is finished with error:" << foreignText(reply->errorString());
        } else {
            qCInfo(LogCollectorLog) << "Flush is finished successfully";
        }
    }
    // Comes last, when this upload has been erased and any resent batches are entered, so the
    // check sees what is really still open.
    quitWhenFlushIsDone();
}

void LogCollector::onCheckPendingRequest() {
    // With nothing kept there is no round, and so no probe either, even during an outage.
    if (pendingRequests.empty() || tokenRequestRunning) {
        return;
    }
    // A refused token stops the resending unless takeStoredToken() succeeds, since the batches
    // would only be denied again.
    if (tokenRefused() && !takeStoredToken()) {
        return;
    }
    resendPendingRequests();
}

void LogCollector::onSendLogsAfterTimeLimitExceeded() {
    // During an outage records stay in the array until addLog has a full batch to keep, so the
    // limited store is not used up by small ones.
    if (healthStateChecking) {
        return;
    }
    QJsonArray content = takeBatch();
    if (!content.isEmpty()) {
        sendLogs(prepareLogSendingRequest(content), AfterReply::Continue);
    }
}

QJsonArray LogCollector::takeBatch() {
    QJsonArray content;
    std::lock_guard<std::mutex> lock(*batchMutex);
    content.swap(*logArray);
    return content;
}

void LogCollector::resendPendingRequests() {
    std::vector<JsonDataTypes::JsonRecords> toSend;
    {
        std::lock_guard<std::mutex> lock(pendingRequestsMutex);
        if (lastNetworkError != QNetworkReply::NoError) {
            QJsonArray probe = prepareHealthStateCheckLog();
            toSend.push_back(prepareLogSendingRequest(probe));
        } else {
            // Swapped out before sending, because sendLogs may put batches back into
            // pendingRequests, which would upset a loop running over it. With three batches kept,
            // an outage costs one probe a round; after an answer all three go out.
            toSend.swap(pendingRequests);
        }
    }
    if (lastNetworkError == QNetworkReply::NoError) {
        qCInfo(LogCollectorLog) << "Resend" << toSend.size() << "pending request(s)";
    }
    const Upload upload = lastNetworkError != QNetworkReply::NoError ? Upload::Probe : Upload::Batch;
    for (JsonDataTypes::JsonRecords& batch : toSend) {
        sendLogs(std::move(batch), AfterReply::Continue, upload);
    }
}

void LogCollector::flushAndExit() {
    // From here on the flush alone takes the partial batch.
    sendTimer->stop();
    // The updater's lines pass through addLog and may send full batches.
    if (isUpdaterLogFileExists()) {
        checkUpdaterLogsForSignal(settings.updaterExitWait);
    }
    if (flushStarted) {
        return;
    }
    flushStarted = true;
    // Started before any waiting, so that a token request without an answer cannot hold the
    // process either.
    flushGraceTimer->start(settings.flushGracePeriod, ITimer::Mode::SingleShot, [this] { onFlushGraceOver(); });
    // takeStoredToken() is tried only for a refused token that has an address; a new request is
    // the last resort.
    if (!tokenRequestRunning && (monitoringUrl.empty() || (tokenRefused() && !takeStoredToken()))) {
        requestUrlAndToken();
    }
    if (tokenRequestRunning) {
        // The final batches go out with the new address and token.
        qCInfo(LogCollectorLog) << "Flush waits for the monitoring token request.";
        flushWaitsForToken = true;
        return;
    }
    sendFinalRequests();
}

// Kept batches go first, or a probe during an outage, then the current batch. That one is sent
// even when empty, so its reply can report the outcome of the flush.
void LogCollector::sendFinalRequests() {
    flushWaitsForToken = false;
    if (!pendingRequests.empty()) {
        resendPendingRequests();
    }
    QJsonArray content = takeBatch();
    sendLogs(prepareLogSendingRequest(content), AfterReply::FinishFlush);
    finalBatchSent = true;
    // Needed here as well as after each reply: if sendLogs stored the batch instead of uploading
    // it, there may be no reply to end the flush.
    quitWhenFlushIsDone();
}

// Kept batches hold up the end only while the health check is on; otherwise quitWhenFlushIsDone
// does not wait for them.
bool LogCollector::flushWaitsForService() const {
    return healthStateChecking && (!pendingRequests.empty() || !runningRequests.empty());
}

void LogCollector::quitWhenFlushIsDone() {
    if (finalBatchSent && runningRequests.empty() && !tokenRequestRunning && !flushWaitsForService()) {
        quitOnce();
    }
}

void LogCollector::onFlushGraceOver() {
    // Extends the wait once. The first expiry with unsent work in an outage sets the flag and
    // starts flushOutageWait; the next one quits whatever is still open.
    if (flushWaitsForService() && !flushWaitsLonger) {
        flushWaitsLonger = true;
        qCWarning(LogCollectorLog) << "Flush waits for the log collection service to answer again, at most"
                                   << settings.flushOutageWait.count() << "ms more.";
        flushGraceTimer->start(settings.flushOutageWait, ITimer::Mode::SingleShot, [this] { onFlushGraceOver(); });
        return;
    }
    qCWarning(LogCollectorLog) << "Flush grace period is over, quitting with requests still open.";
    quitOnce();
}

// Counts records, not batches: kept batches of 10 and 4 events and a dropped one of 5 are logged
// as 14 kept and 5 dropped.
void LogCollector::reportUnsentRecords() const {
    std::size_t kept = 0;
    for (const JsonDataTypes::JsonRecords& batch : pendingRequests) {
        kept += recordsIn(batch);
    }
    if (kept > 0 || droppedRecords > 0) {
        qCCritical(LogCollectorLog).nospace()
            << "Records not sent: " << kept << " kept when the process ended, " << droppedRecords
            << " dropped while " << kMaxPendingRequests << " batches were kept";
    }
}

void LogCollector::quitOnce() {
    if (quitRequested) {
        return;
    }
    // The last reply and the grace timer can both lead here. The flag is set before
    // environment.quit(), so the callback runs once, and onUploadFinished stops resending.
    quitRequested = true;
    flushGraceTimer->stop();
    reportUnsentRecords();
    environment.quit();
}

}  // namespace loggerprocess
