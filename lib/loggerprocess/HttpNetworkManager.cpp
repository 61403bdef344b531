/*
 * Sends JSON requests through one QNetworkAccessManager and supplies stored credentials when a
 * proxy asks for them. executeRequest builds the request and returns Qt's reply without waiting,
 * so a failure shows up later in that reply. A proxy challenge arrives as a signal of the access
 * manager while a request is under way, and its handler fills in the authenticator from the
 * credential storage. errorCodeToString is independent of both and turns a reply's error code into
 * text.
 */
#include "loggerprocess/HttpNetworkManager.h"

#include "loggerprocess/LoggingCategories.h"

#include "common/credentialstorage/ICredentialStorage.h"

#include <QAuthenticator>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QUrl>

#include <string>

namespace loggerprocess {

namespace {

// Maps the operation to the HTTP verb. Get leaves the switch and shares the final return with
// values outside the enum, so an unexpected number such as 9 is sent as "GET".
QByteArray methodOf(HttpNetworkManager::Operation operation) {
    switch (operation) {
        case HttpNetworkManager::Post: return QByteArrayLiteral("POST");
        case HttpNetworkManager::Put: return QByteArrayLiteral("PUT");
        case HttpNetworkManager::Patch: return QByteArrayLiteral("PATCH");
        case HttpNetworkManager::Delete: return QByteArrayLiteral("DELETE");
        case HttpNetworkManager::Get: break;
    }
    return QByteArrayLiteral("GET");
}

}  // namespace

HttpNetworkManager::HttpNetworkManager(QObject* parent,
                                       std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials)
    : QObject(parent),
      _accessManager(new QNetworkAccessManager(this)),
      _credentials(credentials ? std::move(credentials) : common::credentialstorage::ICredentialStorage::create()) {
    // With `this` as the context object, Qt drops the connection when the manager is destroyed,
    // and the lambda cannot run on a dead one.
    connect(_accessManager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                onProxyAuthenticationRequired(proxy, authenticator);
            });
}

HttpNetworkManager::~HttpNetworkManager() = default;

QNetworkReply* HttpNetworkManager::executeRequest(const QString& url, const QJsonObject& body,
                                                  Operation operation) const {
    // Tolerant parsing repairs small mistakes, for example a space in the path becomes %20, so
    // only text beyond such repair counts as invalid.
    const QUrl target(url, QUrl::TolerantMode);
    if (!target.isValid()) {
        // Only the fact is logged, without the URL. There is no early return: the caller gets a
        // reply object in this case too and needs no null check.
        qCWarning(HttpNetworkManagerLog) << "Invalid request URL.";
    }
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The body goes out with every verb, GET and DELETE included; an empty object is still sent as
    // a pair of braces. A custom request is used because it takes the verb as text and allows a
    // body with each of them.
    return _accessManager->sendCustomRequest(request, methodOf(operation), QJsonDocument(body).toJson());
}

// Must fill the authenticator before it returns, because Qt reads it as soon as the signal has
// been handled. The lookup therefore runs synchronously and holds up the calling thread while it
// lasts.
void HttpNetworkManager::onProxyAuthenticationRequired(const QNetworkProxy& proxy,
                                                       QAuthenticator* authenticator) const {
    qCCritical(HttpNetworkManagerLog) << "Proxy authentication required for:" << proxy.hostName() << ":"
                                      << proxy.port();
    std::wstring user;
    std::wstring password;
    // Without a stored entry both stay empty: Qt then cannot authenticate and
    // fails the request.
    _credentials->loadCredentials(common::credentialstorage::kProxyCredentialsLabel, user, password);
    authenticator->setUser(QString::fromStdWString(user));
    authenticator->setPassword(QString::fromStdWString(password));
}

// The cases are written out because QStringLiteral needs a literal at compile time. There is no
// default case, which lets a compiler warn when Qt's enum has a value not listed here.
QString HttpNetworkManager::errorCodeToString(QNetworkReply::NetworkError code) {
    switch (code) {
        case QNetworkReply::NoError: return QStringLiteral("NoError");
        case QNetworkReply::ConnectionRefusedError: return QStringLiteral("ConnectionRefusedError");
        case QNetworkReply::RemoteHostClosedError: return QStringLiteral("RemoteHostClosedError");
        case QNetworkReply::HostNotFoundError: return QStringLiteral("HostNotFoundError");
        case QNetworkReply::TimeoutError: return QStringLiteral("TimeoutError");
        case QNetworkReply::OperationCanceledError: return QStringLiteral("OperationCanceledError");
        case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("SslHandshakeFailedError");
        case QNetworkReply::TemporaryNetworkFailureError: return QStringLiteral("TemporaryNetworkFailureError");
        case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("NetworkSessionFailedError");
        case QNetworkReply::BackgroundRequestNotAllowedError: return QStringLiteral("BackgroundRequestNotAllowedError");
        case QNetworkReply::TooManyRedirectsError: return QStringLiteral("TooManyRedirectsError");
        case QNetworkReply::InsecureRedirectError: return QStringLiteral("InsecureRedirectError");
        case QNetworkReply::UnknownNetworkError: return QStringLiteral("UnknownNetworkError");
        // The proxy group: the failure lies between this machine and the proxy, not at the target
        // server.
        case QNetworkReply::ProxyConnectionRefusedError: return QStringLiteral("ProxyConnectionRefusedError");
        case QNetworkReply::ProxyConnectionClosedError: return QStringLiteral("ProxyConnectionClosedError");
        case QNetworkReply::ProxyNotFoundError: return QStringLiteral("ProxyNotFoundError");
        case QNetworkReply::ProxyTimeoutError: return QStringLiteral("ProxyTimeoutError");
        case QNetworkReply::ProxyAuthenticationRequiredError: return QStringLiteral("ProxyAuthenticationRequiredError");
        case QNetworkReply::UnknownProxyError: return QStringLiteral("UnknownProxyError");
        // The content group, where HTTP 4xx answers end up: 401 as AuthenticationRequiredError,
        // 403 as ContentAccessDenied, 404 as ContentNotFoundError, 409 as ContentConflictError and
        // 410 as ContentGoneError.
        case QNetworkReply::ContentAccessDenied: return QStringLiteral("ContentAccessDenied");
        case QNetworkReply::ContentOperationNotPermittedError:
            return QStringLiteral("ContentOperationNotPermittedError");
        case QNetworkReply::ContentNotFoundError: return QStringLiteral("ContentNotFoundError");
        case QNetworkReply::AuthenticationRequiredError: return QStringLiteral("AuthenticationRequiredError");
        case QNetworkReply::ContentReSendError: return QStringLiteral("ContentReSendError");
        case QNetworkReply::ContentConflictError: return QStringLiteral("ContentConflictError");
        case QNetworkReply::ContentGoneError: return QStringLiteral("ContentGoneError");
        case QNetworkReply::UnknownContentError: return QStringLiteral("UnknownContentError");
        case QNetworkReply::ProtocolUnknownError: return QStringLiteral("ProtocolUnknownError");
        case QNetworkReply::ProtocolInvalidOperationError: return QStringLiteral("ProtocolInvalidOperationError");
        case QNetworkReply::ProtocolFailure: return QStringLiteral("ProtocolFailure");
        // The server group for HTTP 5xx answers: 500 gives InternalServerError, 501
        // OperationNotImplementedError and 503 ServiceUnavailableError.
        case QNetworkReply::InternalServerError: return QStringLiteral("InternalServerError");
        case QNetworkReply::OperationNotImplementedError: return QStringLiteral("OperationNotImplementedError");
        case QNetworkReply::ServiceUnavailableError: return QStringLiteral("ServiceUnavailableError");
        case QNetworkReply::UnknownServerError: return QStringLiteral("UnknownServerError");
    }
    // Reached when the number matches none of the cases, for instance one cast from an integer.
    return QStringLiteral("UnknownError");
}

}  // namespace loggerprocess
