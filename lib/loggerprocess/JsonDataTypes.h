#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <string>

namespace loggerprocess::JsonDataTypes {

// The member names of the logger process's JSON payloads.
namespace JsonKey {
inline const QString MonitoringToken = QStringLiteral("MonitoringToken");
inline const QString Records = QStringLiteral("Records");
inline const QString InstallationId = QStringLiteral("installationId");
inline const QString Component = QStringLiteral("component");
inline const QString ComputerId = QStringLiteral("computerId");
inline const QString SessionId = QStringLiteral("sessionId");
inline const QString DeviceId = QStringLiteral("deviceId");
inline const QString Events = QStringLiteral("events");
inline const QString Platform = QStringLiteral("platform");
inline const QString CompanyId = QStringLiteral("companyId");
inline const QString SessionType = QStringLiteral("SessionType");
inline const QString DeviceToken = QStringLiteral("DeviceToken");
inline const QString MonitoringUrl = QStringLiteral("MonitoringUrl");
inline const QString Time = QStringLiteral("time");
inline const QString ProcessId = QStringLiteral("processId");
inline const QString ThreadId = QStringLiteral("threadId");
inline const QString Level = QStringLiteral("level");
inline const QString App = QStringLiteral("app");
inline const QString Facility = QStringLiteral("facility");
inline const QString Message = QStringLiteral("message");
inline const QString Tag = QStringLiteral("tag");
}  // namespace JsonKey

// A JSON payload: the derived types fill the body in their constructors, and
// the body is read as it is.
struct JsonBase {
    virtual ~JsonBase();

    QJsonObject body;
};

// The "Records" object of one upload: who sends, and the batch of records.
struct JsonRecords : JsonBase {
    JsonRecords() = default;
    JsonRecords(const std::string& installationId, const std::string& component, const std::string& computerId,
                const std::string& sessionId, const std::string& deviceId, const QJsonArray& events,
                const std::string& platform, const std::string& companyId);
};

// The body of a request for a new monitoring address and token. Holds both
// tokens: never log it.
struct JsonTokenRequest : JsonBase {
    JsonTokenRequest(const std::string& sessionType, const std::string& deviceToken,
                     const std::string& monitoringToken);
};

// One line of the process's own log as a record of the batch.
struct JsonLog : JsonBase {
    JsonLog(const QString& time, const QString& processId, const QString& threadId, const QString& level,
            const QString& app, const QString& facility, const QString& message);
};

}  // namespace loggerprocess::JsonDataTypes
