/*
 * Builds the JSON objects by having each constructor fill `body` from its arguments under the
 * JsonKey names. Nothing is checked or left out: an empty argument still yields its key with an
 * empty string. The order of the inserts does not matter, as QJsonObject keeps its keys sorted.
 */
#include "loggerprocess/JsonDataTypes.h"

namespace loggerprocess::JsonDataTypes {

namespace {

// Reads the bytes as UTF-8; text in another encoding would come out garbled.
QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace

JsonBase::~JsonBase() = default;

JsonRecords::JsonRecords(const std::string& installationId, const std::string& component, const std::string& computerId,
                         const std::string& sessionId, const std::string& deviceId, const QJsonArray& events,
                         const std::string& platform, const std::string& companyId) {
    body.insert(JsonKey::InstallationId, text(installationId));
    body.insert(JsonKey::Component, text(component));
    body.insert(JsonKey::ComputerId, text(computerId));
    body.insert(JsonKey::SessionId, text(sessionId));
    body.insert(JsonKey::DeviceId, text(deviceId));
    // Inserted as a nested array, not as text.
    body.insert(JsonKey::Events, events);
    body.insert(JsonKey::Platform, text(platform));
    body.insert(JsonKey::CompanyId, text(companyId));
}

JsonTokenRequest::JsonTokenRequest(const std::string& sessionType, const std::string& deviceToken,
                                   const std::string& monitoringToken) {
    body.insert(JsonKey::SessionType, text(sessionType));
    body.insert(JsonKey::DeviceToken, text(deviceToken));
    body.insert(JsonKey::MonitoringToken, text(monitoringToken));
}

// The arguments are already QStrings and go in unconverted. Every value is a JSON string, the
// process and thread ids included.
JsonLog::JsonLog(const QString& time, const QString& processId, const QString& threadId, const QString& level,
                 const QString& app, const QString& facility, const QString& message) {
    body.insert(JsonKey::Time, time);
    body.insert(JsonKey::ProcessId, processId);
    body.insert(JsonKey::ThreadId, threadId);
    body.insert(JsonKey::Level, level);
    body.insert(JsonKey::App, app);
    body.insert(JsonKey::Facility, facility);
    body.insert(JsonKey::Message, message);
}

}  // namespace loggerprocess::JsonDataTypes
