#pragma once

// Transfers with nothing but Qt, the ceiling of Qt's own HTTP stack: one
// QNetworkAccessManager, the given CA as its only trust, no proxy. Qt's
// application object is made for each, so it must run where no other one
// lives (after the platform's own is gone).
#include "benchsupport/Stopwatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

namespace benchsupport {

struct BareQtOutcome {
    Timing timing;
    // The protocol and cipher agreed, "TLSv1.2 / ECDHE-...".
    std::string cipher;
    long readyReads = 0;
};

// How a bare download differs from the plainest one: the reply may hold at
// most this much ahead of the reader (0: no bound), and the file is a
// QSaveFile, synced to the disk and renamed into place at the end.
struct BareQtDownload {
    qint64 readBufferBytes = 0;
    bool savedAndSynced = false;
};

namespace detail {

// Runs one request that start() sends on a manager of its own, until it
// finishes; finish() says whether what it kept is whole.
inline BareQtOutcome runBareQt(const std::string& url, const std::string& caFile,
                               const std::function<QNetworkReply*(QNetworkAccessManager&, const QNetworkRequest&)>& start,
                               const std::function<void(QNetworkReply&, BareQtOutcome&)>& readyRead,
                               const std::function<bool()>& finish) {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile)));
    request.setSslConfiguration(tls);
    BareQtOutcome outcome;
    QEventLoop loop;
    const Stopwatch stopwatch;
    QNetworkReply* reply = start(manager, request);
    QObject::connect(reply, &QNetworkReply::encrypted, [&] {
        const QSslConfiguration agreed = reply->sslConfiguration();
        outcome.cipher = agreed.sessionCipher().protocolString().toStdString() + " / " +
                         agreed.sessionCipher().name().toStdString();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        ++outcome.readyReads;
        readyRead(*reply, outcome);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool whole = finish();
    outcome.timing = stopwatch.stop(reply->error() == QNetworkReply::NoError && whole);
    delete reply;
    return outcome;
}

}  // namespace detail

// A GET whose every readyRead is written to the file as it comes.
inline BareQtOutcome bareQtDownload(const std::string& url, const std::string& caFile, const std::string& target,
                                    BareQtDownload settings = {}) {
    std::unique_ptr<QFileDevice> file;
    if (settings.savedAndSynced) {
        file = std::make_unique<QSaveFile>(QString::fromStdString(target));
    } else {
        file = std::make_unique<QFile>(QString::fromStdString(target));
    }
    if (!file->open(QIODevice::WriteOnly)) {
        return {};
    }
    return detail::runBareQt(
        url, caFile,
        [&](QNetworkAccessManager& manager, const QNetworkRequest& request) {
            QNetworkReply* reply = manager.get(request);
            reply->setReadBufferSize(settings.readBufferBytes);
            return reply;
        },
        [&](QNetworkReply& reply, BareQtOutcome&) { file->write(reply.readAll()); },
        [&] { return settings.savedAndSynced ? static_cast<QSaveFile&>(*file).commit() : (file->close(), true); });
}

// A PUT of the file as the body, its length announced, the answer dropped.
inline BareQtOutcome bareQtUpload(const std::string& url, const std::string& caFile, const std::string& source) {
    QFile file(QString::fromStdString(source));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return detail::runBareQt(
        url, caFile,
        [&](QNetworkAccessManager& manager, QNetworkRequest request) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
            request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
            return manager.put(request, &file);
        },
        [](QNetworkReply& reply, BareQtOutcome&) { reply.readAll(); }, [] { return true; });
}

}  // namespace benchsupport
