#pragma once

#include "common/credentialstorage/ICredentialStorage.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <memory>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkProxy;

namespace loggerprocess {

// The logger process's HTTP client: one request with a JSON body per call,
// through the process's proxy choice, answering the proxy's challenges with
// the proxy credentials the other roles keep in the keychain. Main thread
// only.
class HttpNetworkManager : public QObject {
public:
    // The request's method; any other value sends "GET".
    enum Operation { Get = 0, Post = 1, Put = 2, Patch = 3, Delete = 4 };

    // Over the keychain's credential storage unless another is given.
    explicit HttpNetworkManager(QObject* parent = nullptr,
                                std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials = nullptr);
    ~HttpNetworkManager() override;

    // Sends the body in Qt's indented JSON layout as "application/json" and
    // hands back the reply at once; the caller reads it and disposes of it.
    // An invalid URL is still handed to Qt, whose reply then fails.
    QNetworkReply* executeRequest(const QString& url, const QJsonObject& body, Operation operation) const;

    // Neither the user nor the password is ever logged.
    void onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator) const;

    // The name of Qt's enumerator; "UnknownError" for a value Qt has none for.
    static QString errorCodeToString(QNetworkReply::NetworkError code);

private:
    QNetworkAccessManager* _accessManager;
    std::unique_ptr<common::credentialstorage::ICredentialStorage> _credentials;
};

}  // namespace loggerprocess
