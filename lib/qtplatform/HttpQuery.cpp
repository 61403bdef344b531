/*
 * Carries out an HTTP exchange on the Qt thread for a caller on another thread. A start copies the
 * set-up into an Outgoing and queues an internal step, which issues the request and connects the
 * reply's signals. Those signals fill the text or the download file and keep the silence watch
 * informed, until onReplyFinished judges the answer, settles the file and posts the outcome.
 * Failures that no reply signal reports go through fail. Both ways lead to markEnded, which
 * releases waitForFinished, so set-up comes before the start and the answer is read after the end.
 */
#include "qtplatform/HttpQuery.h"

#include "qtplatform/ContentDisposition.h"
#include "qtplatform/HttpQueryWriteBack.h"
#include "qtplatform/LoggingCategories.h"
#include "qtplatform/ProxyAuthenticator.h"
#include "qtplatform/QueuedCall.h"
#include "qtplatform/ReplyError.h"
#include "qtplatform/ReplySilenceWatch.h"
#include "qtplatform/SslError.h"
#include "qtplatform/SslErrorPolicy.h"

#include "common/scheduler/ITaskQueue.h"
#include "common/util/BodyLimit.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

QByteArray verbOf(IHttpQuery::Operation operation) {
    switch (operation) {
        case IHttpQuery::Post: return "POST";
        case IHttpQuery::Put: return "PUT";
        case IHttpQuery::Patch: return "PATCH";
        case IHttpQuery::Delete: return "DELETE";
        // Get leaves the switch, so a value outside the listed ones also becomes "GET".
        case IHttpQuery::Get: break;
    }
    return "GET";
}

// The one value a Content-Length header gives (Qt joins repeated headers with
// ", "); nothing when it is absent, -1 when the values are not one plain
// decimal number.
std::optional<qint64> declaredLength(const QNetworkReply& reply) {
    if (!reply.hasRawHeader("Content-Length")) {
        return std::nullopt;
    }
    std::optional<qint64> length;
    for (const QByteArray& part : reply.rawHeader("Content-Length").split(',')) {
        const QByteArray digits = part.trimmed();
        // toLongLong would accept a sign, so the bytes are tested first: "+5" and an empty part
        // give -1. "5, 5" gives 5 and "5, 6" gives -1, as does a number beyond the range of
        // qint64, for which toLongLong clears ok.
        bool ok = !digits.isEmpty();
        for (const char c : digits) {
            ok = ok && c >= '0' && c <= '9';
        }
        const qint64 value = ok ? digits.toLongLong(&ok) : -1;
        if (!ok || (length && *length != value)) {
            return qint64{-1};
        }
        length = value;
    }
    return length;
}

}  // namespace

HttpQuery::HttpQuery(QThread* thread, ManagerSource manager, ProxyAuthenticator& authenticator,
                     common::ITaskQueue& results)
    : _manager(std::move(manager)), _authenticator(authenticator), _results(results) {
    // The connections in connectReply name this object as their context, so their handlers run on
    // the thread given here. Qt lets an object be moved only from its current thread, which during
    // construction is the caller's.
    moveToThread(thread);
}

HttpQuery::~HttpQuery() {
    if (_reply) {
        // abort() makes the reply emit its error and finished signals, so the connections are cut
        // first; otherwise the handlers would run on an object that is being destroyed.
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
    }
    // An unfinished download's temporary file goes with it, once no sync
    // uses it.
    _writeBack.reset();
    _download.reset();
}

void HttpQuery::setUrl(const std::string& url) {
    _request.setUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

void HttpQuery::setOperation(Operation operation) {
    _operation = operation;
}

void HttpQuery::setRawHeader(const std::string& name, const std::string& value) {
    _request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
}

void HttpQuery::setFinishedHandler(FinishedHandler handler) {
    _handlers.set(&Handlers::finished, std::move(handler));
}

void HttpQuery::setErrorHandler(ErrorHandler handler) {
    _handlers.set(&Handlers::error, std::move(handler));
}

void HttpQuery::setDownloadProgressHandler(ProgressHandler handler) {
    _handlers.set(&Handlers::downloadProgress, std::move(handler));
}

void HttpQuery::setUploadProgressHandler(ProgressHandler handler) {
    _handlers.set(&Handlers::uploadProgress, std::move(handler));
}

void HttpQuery::setSslErrorHandler(SslErrorHandler handler) {
    _handlers.set(&Handlers::sslError, std::move(handler));
}

void HttpQuery::setBody(const std::string& body) {
    _body = QByteArray::fromStdString(body);
}

void HttpQuery::setContentType(const std::string& type) {
    _request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(type));
}

void HttpQuery::setProxyCredentials(const std::wstring& user, const std::wstring& password) {
    qCDebug(lcHttpQuery) << "proxy credentials updated";
    // The credentials go to the authenticator given at construction, not into this query's
    // request, so reset() leaves them in place.
    _authenticator.setCredentials(QString::fromStdWString(user), QString::fromStdWString(password));
}

const std::vector<std::uint8_t>& HttpQuery::getResponse() const {
    // The copy is kept until more text arrives or reset() clears the flag. No lock guards it or
    // the text, so call this only while no body is coming in.
    if (!_responseMade) {
        _response.assign(_responseText.begin(), _responseText.end());
        _responseMade = true;
    }
    return _response;
}

const std::string& HttpQuery::getStringResponse() const {
    return _responseText;
}

const IHttpQuery::HeaderMap& HttpQuery::getRawHeaderList() const {
    return _headers;
}

std::string HttpQuery::getHeader(const std::string& name) const {
    const QString wanted = QString::fromLatin1(name.c_str());
    // The map keeps the names as the server spelled them, hence the walk: "content-type" finds
    // "Content-Type". A missing header gives an empty string, the same as a header with an empty
    // value.
    for (const auto& [header, value] : _headers) {
        if (QString::fromLatin1(header.c_str()).compare(wanted, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::string();
}

HttpQuery::Outgoing HttpQuery::outgoing(const QByteArray& verb) const {
    // These are copies, so a setter called after a start affects only the next start and never
    // touches what the Qt thread is using.
    return Outgoing{_request, verb, _body, _ignoreList};
}

template <typename Start>
void HttpQuery::start(const char* slotName, Start&& internalStart) {
    {
        // Cleared before the call is queued: the Qt thread may end the query before queueCall
        // returns, and clearing the flag afterwards would wipe out that end and leave a waiter
        // blocked.
        std::lock_guard<std::mutex> lock(_endMutex);
        _ended = false;
    }
    if (!queueCall(this, lcHttpQuery, slotName, std::forward<Start>(internalStart))) {
        // Nothing will ever answer: the caller hears it now.
        fail(UnknownNetworkError);
    }
}

void HttpQuery::execute() {
    start("internalExecute", [this, outgoing = outgoing(verbOf(_operation))] { internalExecute(outgoing); });
}

void HttpQuery::downloadFile(const std::string& path) {
    start("internalDownloadFile", [this, outgoing = outgoing("GET"), path = QString::fromStdString(path)] {
        internalDownloadFile(outgoing, path);
    });
}

void HttpQuery::transferFile(const std::string& path) {
    start("internalTransferFile", [this, outgoing = outgoing("PUT"), path = QString::fromStdString(path)] {
        internalTransferFile(outgoing, path);
    });
}

void HttpQuery::reset() {
    // The handlers, the operation and the ignore list stay as they are. A new start does not empty
    // the answer's text, so reset() belongs between two exchanges.
    _request = QNetworkRequest();
    _body.clear();
    _response.clear();
    _responseMade = false;
    _responseText.clear();
}

bool HttpQuery::waitForFinished(std::int32_t milliseconds) {
    // Blocking this thread would stop the event loop that delivers the reply's signals, so _ended
    // could not become true.
    if (QThread::currentThread() == thread()) {
        qCWarning(lcHttpQuery) << "waitForFinished cannot wait on the thread that finishes the query";
        return false;
    }
    std::unique_lock<std::mutex> lock(_endMutex);
    // A negative time waits without limit, and zero only reports the present state. The predicate
    // deals with spurious wake-ups and with an end that came before the wait.
    if (milliseconds < 0) {
        _endChanged.wait(lock, [this] { return _ended; });
        return true;
    }
    return _endChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return _ended; });
}

void HttpQuery::ignoreSslErrors(const std::vector<SslError::ErrorCode>& codes) {
    // Replaces the earlier list rather than adding to it. A running exchange keeps the list it
    // started with, in _activeIgnoreList.
    _ignoreList = SslError::toQSslErrors(codes);
    qCWarning(lcHttpQuery) << "ignoring SSL errors:" << _ignoreList;
}

void HttpQuery::resetEventHandlers() {
    _handlers.reset();
}

void HttpQuery::internalExecute(const Outgoing& outgoing) {
    beginExchange(outgoing);
    // A GET without a body goes out as a plain GET, without a content length.
    QNetworkReply* reply = outgoing.body.isEmpty() && outgoing.verb == "GET"
                               ? _manager().sendCustomRequest(outgoing.request, outgoing.verb)
                               : _manager().sendCustomRequest(outgoing.request, outgoing.verb, outgoing.body);
    connectReply(reply, false);
}

void HttpQuery::internalTransferFile(Outgoing outgoing, const QString& filePath) {
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(lcHttpQuery) << "failed to open for read the requested file to transfer";
        // A file that exists but does not open is reported as denied, a missing one as not found.
        // No request has gone out yet, so no reply signal will follow and fail has to post the
        // finish too.
        fail(file->exists() ? ContentAccessDenied : ContentNotFoundError);
        return;
    }
    beginExchange(outgoing);
    _filePath = filePath;
    // The headers are set on this call's own copy of the request, so they do not carry over to the
    // next start.
    outgoing.request.setRawHeader("Content-Disposition", attachmentDisposition(QFileInfo(filePath).fileName()));
    outgoing.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    outgoing.request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    QFile* upload = file.release();
    QNetworkReply* reply = _manager().put(outgoing.request, upload);
    // The file is read while the reply sends; it goes with the reply.
    upload->setParent(reply);
    connectReply(reply, false);
}

void HttpQuery::internalDownloadFile(const Outgoing& outgoing, const QString& filePath) {
    // Written beside the target and renamed into place only when the whole
    // answer has arrived, so no reader ever sees a partial or failed download.
    auto file = std::make_unique<QSaveFile>(filePath);
    if (!file->open(QIODevice::WriteOnly)) {
        qCWarning(lcHttpQuery) << "failed to open for write the requested file to transfer";
        fail(ContentAccessDenied);
        return;
    }
    beginExchange(outgoing);
    _filePath = filePath;
    // The write-back of a download still running ends before its file.
    _writeBack = std::make_unique<HttpQueryWriteBack>(kWriteBackStepBytes);
    _download = std::move(file);
    QNetworkReply* reply = _manager().get(outgoing.request);
    connectReply(reply, true);
}

void HttpQuery::beginExchange(const Outgoing& outgoing) {
    // State of the previous exchange must be gone before the request is issued: _received is
    // compared with the declared length, and an old _fault would be reported for a later
    // cancellation.
    _headers.clear();
    _received = 0;
    _fault = NoError;
    _activeIgnoreList = outgoing.ignoreList;
    // Qt gives ignoreSslErrors no effect while strict transport security is on, so the ignore list
    // would do nothing. The setting belongs to the manager and therefore holds for later requests
    // through it as well.
    if (!_activeIgnoreList.isEmpty() && _manager().isStrictTransportSecurityEnabled()) {
        qCWarning(lcHttpQuery) << "disabling HSTS";
        _manager().setStrictTransportSecurityEnabled(false);
    }
}

void HttpQuery::connectReply(QNetworkReply* reply, bool download) {
    _reply = reply;
    // A silent server must not hold the query for ever.
    if (!_silence) {
        _silence = std::make_unique<ReplySilenceWatch>(kTransferTimeoutMs, [this] {
            if (_reply) {
                qCWarning(lcHttpQuery) << "nothing moved for" << kTransferTimeoutMs << "ms, the query ends";
                abortWith(*_reply, TimeoutError);
            }
        });
    }
    _silence->start();
    // The body comes over in pieces of a bounded size: Qt's own buffer never
    // holds a second copy of it. The bound is set once the answer's head has
    // come, not before: Qt's network thread applies it to the connection that
    // carries the reply, and one still in its proxy challenge or TLS handshake
    // has nothing yet to apply it to (Qt then calls through a null handler).
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        _silence->moved();
        // metaDataChanged can come more than once for a reply; the bound is set only when it is
        // not yet in place.
        if (reply->readBufferSize() != kDownloadBufferBytes) {
            reply->setReadBufferSize(kDownloadBufferBytes);
        }
    });
    connect(reply, &QNetworkReply::sslErrors, this,
            [this, reply](const QList<QSslError>& errors) { onReplySslErrors(reply, errors); });
    connect(reply, &QNetworkReply::encrypted, this, [this, reply] { onReplyEncrypted(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this, &HttpQuery::onReplyError);
    if (download) {
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReplyDownloadReadyRead(reply); });
        connect(reply, &QNetworkReply::downloadProgress, this, &HttpQuery::onReplyDownloadProgress);
    } else {
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReplyReadyRead(reply); });
        connect(reply, &QNetworkReply::uploadProgress, this, &HttpQuery::onReplyUploadProgress);
    }
}

void HttpQuery::onReplyReadyRead(QNetworkReply* reply) {
    _silence->moved();
    std::uint64_t coming = 0;
    // Only the first piece looks at the declared length. An absent or malformed one counts as 0
    // here; the malformed one is rejected by faultOf at the end.
    if (_received == 0) {
        // A body announced whole is given its room at once (growing it would
        // hold up to twice its size), or refused before it is read.
        const std::optional<qint64> length = declaredLength(*reply);
        coming = length && *length > 0 ? static_cast<std::uint64_t>(*length) : 0;
        if (coming <= common::util::kMaxBodyInMemory) {
            _responseText.reserve(_responseText.size() + static_cast<std::size_t>(coming));
        }
    }
    const QByteArray data = reply->readAll();
    const std::uint64_t held = _responseText.size() + static_cast<std::uint64_t>(data.size());
    // A body announced as too long fails on its first piece. Later, or when no length was
    // announced, coming is 0 and the running total decides, so a chunked answer is stopped by the
    // piece that would pass the limit, before that piece is appended.
    if (std::max(held, coming) > common::util::kMaxBodyInMemory) {
        qCWarning(lcHttpQuery).noquote() << "The body of the answer from <"
                                         << reply->url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                                         << "> is longer than the limit of" << common::util::kMaxBodyInMemory
                                         << "bytes";
        abortWith(*reply, UnknownContentError);
        return;
    }
    _received += data.size();
    // A byte copy made by an earlier getResponse no longer matches the text once this piece is
    // added.
    _responseMade = false;
    _responseText.append(data.constData(), static_cast<std::size_t>(data.size()));
}

void HttpQuery::onReplyDownloadReadyRead(QNetworkReply* reply) {
    _silence->moved();
    const QByteArray data = reply->readAll();
    // This counts what the reply delivered, not what reached the disk, so a failed write passes
    // the length check in faultOf and shows up in commit() instead.
    _received += data.size();
    if (_download) {
        // A failed write is remembered by the file and fails the download.
        _download->write(data);
        _writeBack->written(static_cast<int>(_download->handle()), _received);
    }
}

void HttpQuery::abortWith(QNetworkReply& reply, Error fault) {
    // Set before abort(), because the reply then emits its error signal and onReplyError reads
    // _fault to report the real cause instead of a bare cancellation.
    _fault = fault;
    reply.abort();
}

IHttpQuery::Error HttpQuery::faultOf(QNetworkReply& reply, bool download) const {
    // A missing status reads as 0, which is outside 200 to 299 and so fails a download.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (download && (status < 200 || status > 299)) {
        // A redirect (never followed) or any other answer is not the file.
        qCWarning(lcHttpQuery) << "the download was answered with status" << status << "and saves nothing";
        return UnknownContentError;
    }
    const std::optional<qint64> length = declaredLength(reply);
    if (!length) {
        return NoError;
    }
    if (*length < 0) {
        qCWarning(lcHttpQuery) << "the answer's Content-Length is not one number";
        return ProtocolFailure;
    }
    // Qt decodes a compressed body, and a chunked one is framed by its
    // chunks; a length of an answer without a body says nothing of it.
    const bool bodyCounted = !reply.hasRawHeader("Content-Encoding") && !reply.hasRawHeader("Transfer-Encoding") &&
                             status != 204 && status != 304 && status >= 200;
    // Catches an answer cut short without a network error: 80 bytes received against a length of
    // 100 is a ProtocolFailure.
    if (bodyCounted && _received != *length) {
        qCWarning(lcHttpQuery) << "the answer's body has" << _received << "bytes, its Content-Length says"
                               << *length;
        return ProtocolFailure;
    }
    return NoError;
}

void HttpQuery::onReplyUploadProgress(qint64 sent, qint64 total) {
    _silence->moved();
    if (!_handlers.isSet(&Handlers::uploadProgress)) {
        qCDebug(lcHttpQuery) << "Upload Progress handler is not set.";
        return;
    }
    // Progress is called without the result queue, unlike the outcomes, which are posted to it.
    _handlers.call(&Handlers::uploadProgress, common::FileTransferProgressInfo{total, sent, _filePath.toStdString()});
}

void HttpQuery::onReplyDownloadProgress(qint64 received, qint64 total) {
    _silence->moved();
    // Qt gives a total of -1 while the size is unknown, and it is passed on unchanged.
    _handlers.call(&Handlers::downloadProgress,
                   common::FileTransferProgressInfo{total, received, _filePath.toStdString()});
}

void HttpQuery::onReplyFinished(QNetworkReply* reply) {
    for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs()) {
        _headers[header.first.toStdString()] = header.second.toStdString();
    }
    // From here neither the silence watch nor the destructor may abort this reply. It is deleted
    // later rather than now because this code runs inside one of its own signals.
    _reply = nullptr;
    _silence->stop();
    reply->deleteLater();
    // Noted now, since completeDownload empties _download.
    const bool download = _download != nullptr;
    bool succeeded = reply->error() == QNetworkReply::NoError;
    if (succeeded) {
        _authenticator.requestSucceeded(reply->url());
        // Judged before the file is committed, so a short or non-2xx answer leaves the target
        // untouched. The reply reported no error, which means onReplyError has not run and fail
        // must post the error.
        const Error fault = faultOf(*reply, download);
        if (fault != NoError) {
            completeDownload(false);
            fail(fault);
            return;
        }
    }
    // For a reply that failed, this drops the file and returns true. Its error was already posted
    // by onReplyError, so only the finish with false remains to be sent.
    if (!completeDownload(succeeded)) {
        qCWarning(lcHttpQuery) << "failed to write the downloaded file" << _filePath;
        fail(ContentAccessDenied);
        return;
    }
    if (!_handlers.isSet(&Handlers::finished)) {
        qCWarning(lcHttpQuery) << "Finished handler is missing.";
        markEnded();
        return;
    }
    postFinished(succeeded);
}

// False means that a good answer could not be stored. With no download, or after a failed
// exchange, the result is true so that onReplyFinished does not add a second error.
bool HttpQuery::completeDownload(bool succeeded) {
    if (!_download) {
        return true;
    }
    const std::unique_ptr<QSaveFile> file = std::move(_download);
    // The write-back works on the file's descriptor, so it has to finish before the file is
    // cancelled or renamed.
    const bool writtenBack = _writeBack->finish();
    _writeBack.reset();
    if (!succeeded) {
        file->cancelWriting();
        return true;
    }
    if (!writtenBack) {
        file->cancelWriting();
        return false;
    }
    return file->commit();
}

// Posts the error alone. Qt emits finished after errorOccurred, and onReplyFinished then posts the
// finish and releases any waiter.
void HttpQuery::onReplyError(QNetworkReply::NetworkError code) {
    qCCritical(lcHttpQuery) << "network error:" << code;
    // The query cancels its own reply only for a fault it found; any other
    // cancellation is the transfer time-out's.
    Error error = toHttpQueryError(code);
    if (code == QNetworkReply::OperationCanceledError) {
        error = _fault != NoError ? _fault : TimeoutError;
    }
    if (!_handlers.isSet(&Handlers::error)) {
        qCWarning(lcHttpQuery) << "Error handler is missing.";
        return;
    }
    _handlers.post(_results, &Handlers::error, error);
}

void HttpQuery::onReplySslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
    const QList<QSslError> ignored = sslErrorsToIgnore(errors, _activeIgnoreList, lcHttpQuery);
    if (!ignored.isEmpty()) {
        // The handshake goes on only when these are all the errors there are.
        reply->ignoreSslErrors(ignored);
        return;
    }
    // ignoreSslErrors counts only when called within this slot. On the paths from here on Qt fails
    // the handshake, and the error and the finish follow through the reply's other signals.
    if (!_handlers.isSet(&Handlers::sslError)) {
        qCWarning(lcHttpQuery) << "sslError handler is missing.";
        return;
    }
    _handlers.post(_results, &Handlers::sslError, SslError::toErrorCodes(errors));
}

void HttpQuery::onReplyEncrypted(QNetworkReply* reply) {
    if (peerCertificateNamesHost(reply->sslConfiguration().peerCertificate(), reply->url(), _activeIgnoreList,
                                 lcHttpQuery)) {
        return;
    }
    // Posted before the abort, so the mismatch is queued ahead of the handshake error and the
    // finish that the abort brings about.
    if (_handlers.isSet(&Handlers::sslError)) {
        _handlers.post(_results, &Handlers::sslError,
                       std::vector<SslError::ErrorCode>{SslError::ErrorCode::HostNameMismatch});
    }
    abortWith(*reply, SslHandshakeFailedError);
}

void HttpQuery::fail(Error error) {
    // The error is queued ahead of the finish. A missing handler does not hold up the end: one
    // branch reaches markEnded through postFinished, the other calls it directly.
    if (_handlers.isSet(&Handlers::error)) {
        _handlers.post(_results, &Handlers::error, error);
    } else {
        qCWarning(lcHttpQuery) << "Error handler is missing.";
    }
    if (_handlers.isSet(&Handlers::finished)) {
        postFinished(false);
    } else {
        qCWarning(lcHttpQuery) << "Finished handler is missing.";
        markEnded();
    }
}

void HttpQuery::postFinished(bool succeeded) {
    // Posted before a waiter is released, so that the task is there when the
    // wait returns.
    _handlers.post(_results, &Handlers::finished, succeeded);
    markEnded();
}

void HttpQuery::markEnded() {
    {
        // Changing the flag under the mutex keeps a waiter from missing it between its test and
        // its sleep. Notifying after the unlock lets the woken thread take the mutex at once.
        std::lock_guard<std::mutex> lock(_endMutex);
        _ended = true;
    }
    _endChanged.notify_all();
}
