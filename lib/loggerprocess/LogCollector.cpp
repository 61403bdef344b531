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

}  // namespace

LogCollector::LogCollector(QObject* parent, common::IParams& params)
    : LogCollector(parent, params, Settings(), Environment()) {}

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
    sessionType = params.getValue("SessionType", "Unattended");

    resendTimer = environment.createTimer(TimerRole::Resend);
    sendTimer = environment.createTimer(TimerRole::Send);
    flushGraceTimer = environment.createTimer(TimerRole::FlushGrace);
    MessageHandler::setLogCollector(logArray, batchMutex);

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
        std::lock_guard<std::mutex> lock(*batchMutex);
        logArray->append(record.object());
        if (logArray->size() < kBatchSize) {
            return;
        }
        content.swap(*logArray);
    }
    JsonDataTypes::JsonRecords batch = prepareLogSendingRequest(content);
    if (healthStateChecking && pendingRequests.size() < kMaxPendingRequests) {
        pendingRequests.push_back(std::move(batch));
        return;
    }
    sendLogs(std::move(batch), AfterReply::Continue);
}

JsonDataTypes::JsonRecords LogCollector::prepareLogSendingRequest(QJsonArray& logs) {
    QJsonArray events;
    events.swap(logs);
    std::string sessionId;
    if (sessionType == "Unattended") {
        const boost::filesystem::path file = common::util::getApplicationMainPath() / "params.json";
        boost::system::error_code error;
        if (boost::filesystem::exists(file, error)) {
            lastSessionId = common::JsonFileParams(file, true).getValue("SessionId", "");
            sessionId = lastSessionId;
        } else {
            // The last id serves one more batch after the file has gone.
            sessionId = std::move(lastSessionId);
            lastSessionId.clear();
        }
    } else {
        sessionId = params.getValue("SessionId", "");
    }
    return JsonDataTypes::JsonRecords(installationId, sessionType, hostId, sessionId, deviceId, events, platform,
                                      companyId);
}

void LogCollector::storePending(JsonDataTypes::JsonRecords&& records) {
    if (pendingRequests.size() < kMaxPendingRequests) {
        pendingRequests.push_back(std::move(records));
    }
}

void LogCollector::sendLogs(JsonDataTypes::JsonRecords&& records, AfterReply afterReply) {
    if (tokenRequestRunning) {
        qCInfo(LogCollectorLog) << "Monitoring token request is running, add pending request.";
        storePending(std::move(records));
        return;
    }
    if (monitoringUrl.empty()) {
        qCInfo(LogCollectorLog) << "Monitoring url is empty, request token, add pending request.";
        storePending(std::move(records));
        requestUrlAndToken();
        return;
    }
    const QString url = QString::fromStdString(monitoringUrl) + QLatin1Char('/') + QLatin1String(kUploadPath);
    const QJsonObject body{{JsonDataTypes::JsonKey::MonitoringToken, QString::fromStdString(monitoringToken)},
                           {JsonDataTypes::JsonKey::Records, records.body}};
    // Shared by every upload of the process; ids are never reused.
    static std::uint64_t nextQueryId = 0;
    const int id = static_cast<int>(nextQueryId++);
    runningRequests[id] = std::move(records);
    QNetworkReply* reply = networkManager->executeRequest(url, body, HttpNetworkManager::Post);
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
    if (error == QNetworkReply::ProtocolInvalidOperationError && status == 400) {
        qCCritical(LogCollectorLog) << "Bad request was sent to midden, it can not process it, do not store it as "
                                       "pending request, possible log loss.";
    } else if (pendingRequests.size() < kMaxPendingRequests) {
        // While the network's health is checked, a failure is the probe's
        // (or a batch's that found no room): nothing to keep.
        const auto running = runningRequests.find(id);
        if (!healthStateChecking && running != runningRequests.end()) {
            pendingRequests.push_back(running->second);
        }
    } else {
        qCCritical(LogCollectorLog) << "Max Stored Pending Requests reached, possible log loss";
    }
    qCCritical(LogCollectorLog) << "Failed to send request with error:" << foreignText(reply->errorString())
                                << "Status code:" << status;
    if (error == QNetworkReply::ContentAccessDenied) {
        qCInfo(LogCollectorLog) << "Request send is denied, new monitoring token is required."
                                << foreignText(reply->errorString());
        requestUrlAndToken();
    } else if (error != lastNetworkError) {
        emit requestFailed(QLatin1String(kFailedRequestPrefix) + HttpNetworkManager::errorCodeToString(error));
        lastNetworkError = error;
        runHealthStateChecking(true);
    }
}

void LogCollector::onUploadFinished(QNetworkReply* reply, int id, AfterReply afterReply) {
    qCDebug(LogCollectorLog) << "Request was sent successfully, erasing from runningRequests with id:" << id;
    runningRequests.erase(id);
    reply->deleteLater();
    if (params.hasValue("TestLoggerProcessFailedNetwork")) {
        emit requestFailed(QLatin1String(kFailedRequestPrefix) + QStringLiteral("Simulated Error"));
    }
    if (reply->error() == QNetworkReply::NoError) {
        lastNetworkError = QNetworkReply::NoError;
        runHealthStateChecking(false);
    }
    if (afterReply == AfterReply::FinishFlush) {
        if (reply->error() != QNetworkReply::NoError) {
            qCCritical(LogCollectorLog) << "Flush is finished with error:" << foreignText(reply->errorString());
        } else {
            qCInfo(LogCollectorLog) << "Flush is finished successfully";
        }
    }
    quitWhenFlushIsDone();
}

void LogCollector::onCheckPendingRequest() {
    if (!pendingRequests.empty() && !tokenRequestRunning) {
        resendPendingRequests();
    }
}

void LogCollector::onSendLogsAfterTimeLimitExceeded() {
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
            toSend.swap(pendingRequests);
        }
    }
    if (lastNetworkError == QNetworkReply::NoError) {
        qCInfo(LogCollectorLog) << "Resend" << toSend.size() << "pending request(s)";
    }
    for (JsonDataTypes::JsonRecords& batch : toSend) {
        sendLogs(std::move(batch), AfterReply::Continue);
    }
}

void LogCollector::flushAndExit() {
    sendTimer->stop();
    // The updater's lines pass through addLog and may send full batches.
    if (isUpdaterLogFileExists()) {
        checkUpdaterLogsForSignal(settings.updaterExitWait);
    }
    if (flushStarted) {
        return;
    }
    flushStarted = true;
    flushGraceTimer->start(settings.flushGracePeriod, ITimer::Mode::SingleShot, [this] {
        qCWarning(LogCollectorLog) << "Flush grace period is over, quitting with requests still open.";
        quitOnce();
    });
    if (!tokenRequestRunning && monitoringUrl.empty()) {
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

void LogCollector::sendFinalRequests() {
    flushWaitsForToken = false;
    if (!pendingRequests.empty()) {
        resendPendingRequests();
    }
    QJsonArray content = takeBatch();
    sendLogs(prepareLogSendingRequest(content), AfterReply::FinishFlush);
    finalBatchSent = true;
    quitWhenFlushIsDone();
}

void LogCollector::quitWhenFlushIsDone() {
    if (finalBatchSent && runningRequests.empty() && !tokenRequestRunning) {
        quitOnce();
    }
}

void LogCollector::quitOnce() {
    if (quitRequested) {
        return;
    }
    quitRequested = true;
    flushGraceTimer->stop();
    environment.quit();
}

}  // namespace loggerprocess
