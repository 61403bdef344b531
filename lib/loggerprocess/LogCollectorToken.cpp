// The monitoring token renewal of the log collector.
#include "loggerprocess/LogCollector.h"

#include "loggerprocess/ForeignText.h"
#include "loggerprocess/LoggingCategories.h"

#include "common/params/IParams.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QUrl>

namespace loggerprocess {

namespace {

// Asks the backend over HTTPS for a new monitoring token and address. requestUrlAndToken checks
// the parameters and keeps to one request at a time; onTokenReply ends it, storing a usable answer
// in the parameters or, after a failure, reading back what is stored there. refusedToken ties the
// steps together: while it is set, the kept batches wait, and a different token from the backend
// or from the parameters clears it.
const char* const kTokenPath = "Unattended/api/RequestMiddenToken";

// The request carries the device token: never in the clear.
bool isHttpsAddress(const QString& url) {
    // Strict parsing does not repair a malformed address, and a value without scheme or host fails
    // as plain http does.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

}  // namespace

void LogCollector::requestUrlAndToken() {
    qCInfo(LogCollectorLog) << "Requesting token.";
    if (tokenRequestRunning) {
        return;
    }
    // The returns below come before tokenRequestRunning is set, so they leave nothing marked as
    // running and a later call reads the parameters afresh.
    const std::string deviceToken = params.getValue("DeviceToken", "");
    if (deviceToken.empty()) {
        qCCritical(LogCollectorLog) << "Device token is empty, can not request new monitoring token.";
        return;
    }
    const JsonDataTypes::JsonTokenRequest request(sessionType, deviceToken, monitoringToken);
    QString url = QString::fromStdString(params.getValue("BaseUrl", ""));
    if (url.isEmpty()) {
        qCCritical(LogCollectorLog) << "BaseUrl is empty";
        return;
    }
    if (!isHttpsAddress(url)) {
        qCCritical(LogCollectorLog) << "BaseUrl is not an https address, the device token is not sent:" << url;
        return;
    }
    // A base ending in "/base" becomes "/base/Unattended/api/RequestMiddenToken"; one that already
    // ends in a slash gets no second one.
    if (!url.endsWith(QLatin1Char('/'))) {
        url += QLatin1Char('/');
        qCInfo(LogCollectorLog) << "BaseUrl: " << url;
    }
    url += QLatin1String(kTokenPath);
    qCInfo(LogCollectorLog) << "FullPath: " << url;
    tokenRequestRunning = true;
    QNetworkReply* reply = networkManager->executeRequest(url, request.body, HttpNetworkManager::Get);
    connect(
        reply, &QNetworkReply::finished, reply, [this, reply] { onTokenReply(reply); }, Qt::DirectConnection);
}

void LogCollector::onTokenReply(QNetworkReply* reply) {
    // The reply is still emitting its signal here, so it is deleted later from the event loop and
    // stays readable below.
    reply->deleteLater();
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        // Another process may have stored a newer token meanwhile. The reload replaces the values
        // in memory even where a parameter is empty, hence the check for an empty token below.
        reloadParamEntries();
        if (error == QNetworkReply::ContentAccessDenied) {
            // The signal goes out for the first denial only; a repeat stays quiet while
            // lastNetworkError still holds that code.
            if (lastNetworkError != QNetworkReply::ContentAccessDenied) {
                emit requestFailed(HttpNetworkManager::errorCodeToString(error));
                lastNetworkError = QNetworkReply::ContentAccessDenied;
            }
            qCCritical(LogCollectorLog) << "Backend rejected monitoring token renewal request!";
        } else {
            qCCritical(LogCollectorLog) << "Requesting url and token for Monitoring failed, with the following error"
                                        << foreignText(reply->errorString());
        }
        if (refusedToken && monitoringToken != *refusedToken && !monitoringToken.empty()) {
            refusedToken.reset();
        }
    } else {
        // Malformed JSON, or JSON that is no object, also gives an empty object and ends in the
        // branch below with the token unchanged.
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        if (answer.isEmpty()) {
            qCCritical(LogCollectorLog) << "Token response is empty.";
        } else {
            // A member that is no string leaves the value as it was. The
            // answer comes from the backend that the device token was sent
            // to, over TLS.
            const QJsonValue token = answer.value(JsonDataTypes::JsonKey::MonitoringToken);
            const QJsonValue address = answer.value(JsonDataTypes::JsonKey::MonitoringUrl);
            if (token.isString()) {
                monitoringToken = token.toString().toStdString();
            }
            if (address.isString()) {
                monitoringUrl = address.toString().toStdString();
            }
            qCInfo(LogCollectorLog) << "New MonitoringUrl";
            qCInfo(LogCollectorLog) << "New MonitoringToken";
            params.setValue("MonitoringUrl", monitoringUrl);
            params.setValue("MonitoringToken", monitoringToken);
            // If the backend hands out the refused token again, the mark stays and the kept
            // batches are not resent here.
            if (refusedToken && monitoringToken != *refusedToken) {
                refusedToken.reset();
            }
            tokenRequestRunning = false;
            if (!flushWaitsForToken && !tokenRefused()) {
                resendPendingRequests();
            }
        }
    }
    tokenRequestRunning = false;
    // Success and failure both come through here, so a flush waiting for the token goes on even
    // when none came.
    if (flushWaitsForToken) {
        sendFinalRequests();
    } else {
        quitWhenFlushIsDone();
    }
}

bool LogCollector::tokenRefused() const {
    return refusedToken.has_value();
}

// Call only while refusedToken is set: it is dereferenced without a check.
bool LogCollector::takeStoredToken() {
    const std::string stored = params.getValue("MonitoringToken", "");
    if (stored.empty() || stored == *refusedToken) {
        return false;
    }
    qCInfo(LogCollectorLog) << "A new monitoring token was stored, the kept requests go with it.";
    reloadParamEntries();
    refusedToken.reset();
    return true;
}

// A missing parameter overwrites the old value with an empty string and is only warned about. The
// session and company ids are not touched here.
void LogCollector::reloadParamEntries() {
    monitoringToken = params.getValue("MonitoringToken", "");
    monitoringUrl = params.getValue("MonitoringUrl", "");
    hostId = params.getValue("HostId", "");
    installationId = params.getValue("InstallationId", "");
    deviceId = params.getValue("DeviceId", "");
    if (monitoringToken.empty()) {
        qCWarning(LogCollectorLog) << "Monitoring token is empty";
    }
    if (monitoringUrl.empty()) {
        qCWarning(LogCollectorLog) << "Monitoring url is empty";
    }
    if (hostId.empty()) {
        qCWarning(LogCollectorLog) << "Host id is empty";
    }
    if (installationId.empty()) {
        qCWarning(LogCollectorLog) << "Installation id is empty";
    }
    if (deviceId.empty()) {
        qCWarning(LogCollectorLog) << "Device id is empty";
    }
}

}  // namespace loggerprocess
