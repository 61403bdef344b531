#pragma once

#include "qtplatform/IHttpQuery.h"
#include "qtplatform/ResultHandlers.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class HttpQueryWriteBack;
class ReplySilenceWatch;
class ProxyAuthenticator;
class QNetworkAccessManager;
class QSaveFile;
class QThread;

namespace common {
class ITaskQueue;
}  // namespace common

// The adapter's HTTP query (see IHttpQuery): one exchange carried out by the
// shared network access manager on the Qt thread. The request is set up on
// the calling thread and handed to the Qt thread whole when it starts; the
// Qt thread fills the answer and posts the outcome to the result queue.
class HttpQuery : public QObject, public IHttpQuery {
    Q_OBJECT

public:
    // How much of a download the reply may hold before it is written out: the
    // transfer waits for the file rather than filling memory when the disk is
    // slower than the network (on loopback the bound costs about a quarter of
    // the throughput; see bench/qtplatform).
    static constexpr qint64 kDownloadBufferBytes = 1 << 20;

    // How much a download writes between the syncs that start in the
    // background while it runs.
    static constexpr qint64 kWriteBackStepBytes = 16 << 20;

    // A reply on which nothing has moved either way for this long is ended
    // with TimeoutError.
    static constexpr int kTransferTimeoutMs = 30000;

    // The network access manager is asked for on the Qt thread, where it lives.
    using ManagerSource = std::function<QNetworkAccessManager&()>;

    HttpQuery(QThread* thread, ManagerSource manager, ProxyAuthenticator& authenticator, common::ITaskQueue& results);
    // On the Qt thread: a reply still running is aborted and an unfinished
    // download leaves no file.
    ~HttpQuery() override;

    void setUrl(const std::string& url) override;
    void setOperation(Operation operation) override;
    void setRawHeader(const std::string& name, const std::string& value) override;
    void setFinishedHandler(FinishedHandler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void setDownloadProgressHandler(ProgressHandler handler) override;
    void setUploadProgressHandler(ProgressHandler handler) override;
    void setSslErrorHandler(SslErrorHandler handler) override;
    void setBody(const std::string& body) override;
    void setContentType(const std::string& type) override;
    void setProxyCredentials(const std::wstring& user, const std::wstring& password) override;
    const std::vector<std::uint8_t>& getResponse() const override;
    const std::string& getStringResponse() const override;
    const HeaderMap& getRawHeaderList() const override;
    std::string getHeader(const std::string& name) const override;
    void execute() override;
    void downloadFile(const std::string& path) override;
    void transferFile(const std::string& path) override;
    void reset() override;
    bool waitForFinished(std::int32_t milliseconds) override;
    void ignoreSslErrors(const std::vector<SslError::ErrorCode>& codes) override;
    void resetEventHandlers() override;

private:
    struct Handlers {
        FinishedHandler finished;
        ErrorHandler error;
        SslErrorHandler sslError;
        ProgressHandler uploadProgress;
        ProgressHandler downloadProgress;
    };

    // What a start hands to the Qt thread.
    struct Outgoing {
        QNetworkRequest request;
        QByteArray verb;
        QByteArray body;
        QList<QSslError::SslError> ignoreList;
    };

    Outgoing outgoing(const QByteArray& verb) const;
    // Marks the query running, queues the start; a start that cannot be
    // queued fails at once.
    template <typename Start>
    void start(const char* slotName, Start&& internalStart);

    // Qt thread.
    void internalExecute(const Outgoing& outgoing);
    void internalTransferFile(Outgoing outgoing, const QString& filePath);
    void internalDownloadFile(const Outgoing& outgoing, const QString& filePath);
    void beginExchange(const Outgoing& outgoing);
    void connectReply(QNetworkReply* reply, bool download);
    void onReplyReadyRead(QNetworkReply* reply);
    void onReplyDownloadReadyRead(QNetworkReply* reply);
    void onReplyUploadProgress(qint64 sent, qint64 total);
    void onReplyDownloadProgress(qint64 received, qint64 total);
    void onReplyFinished(QNetworkReply* reply);
    void onReplyError(QNetworkReply::NetworkError code);
    void onReplySslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    // After the handshake, before the request goes: a certificate that does
    // not name the host ends the query as an SSL failure.
    void onReplyEncrypted(QNetworkReply* reply);
    // The query ends without a reply, or after one whose outcome is only now
    // known to have failed: the error, then finished false.
    void fail(Error error);
    void postFinished(bool succeeded);
    // Ends the download: the file appears whole, or not at all.
    bool completeDownload(bool succeeded);
    // What makes an answer that the reply took for a success a failure: a
    // Content-Length that is not one plain number or that the body received
    // does not match; for a download any status but 2xx.
    Error faultOf(QNetworkReply& reply, bool download) const;
    // Ends the reply with the fault as its error.
    void abortWith(QNetworkReply& reply, Error fault);

    // Any thread.
    void markEnded();

    ManagerSource _manager;
    ProxyAuthenticator& _authenticator;
    common::ITaskQueue& _results;
    ResultHandlers<Handlers> _handlers;

    // The calling thread's set-up.
    QNetworkRequest _request;
    Operation _operation = Get;
    QByteArray _body;
    QList<QSslError::SslError> _ignoreList;

    // Written on the Qt thread, read by the caller from its handlers. The
    // body is held once, as text; its bytes are made from it only when
    // asked for.
    std::string _responseText;
    mutable std::vector<std::uint8_t> _response;
    mutable bool _responseMade = false;
    HeaderMap _headers;

    // Qt thread.
    QList<QSslError::SslError> _activeIgnoreList;
    QString _filePath;
    // Goes with the network access manager when the platform stops first.
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<QSaveFile> _download;
    // Ends before the file it syncs.
    std::unique_ptr<HttpQueryWriteBack> _writeBack;
    // The body bytes the reply delivered (for a download, those written).
    qint64 _received = 0;
    // Set before the query aborts its own reply: the error to report.
    Error _fault = NoError;
    // Made on the Qt thread with the first reply; ends a silent one.
    std::unique_ptr<ReplySilenceWatch> _silence;

    std::mutex _endMutex;
    std::condition_variable _endChanged;
    bool _ended = false;
};
