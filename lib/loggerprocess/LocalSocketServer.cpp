/*
 * Takes framed text from local clients, parses it as JSON and passes each record to the collector,
 * and picks from the senders the one client that counts as owner. That owner's disconnection, the
 * start-up check and stopApplication all end the process the same way: _closing is set first, the
 * socket is drained and closed, then the collector flushes. The collector reports the end of its
 * flush through the quit callback planted in its environment, which leads back to quit(). If the
 * socket belongs to another logger, a watch connection and a delayed retry stand in for listening.
 */
#include "loggerprocess/LocalSocketServer.h"

#include "loggerprocess/ForeignText.h"
#include "loggerprocess/LoggingCategories.h"

#include "common/localsocket/LoggerSocketPlace.h"
#include "qtplatform/LocalServerListen.h"
#include "common/params/IParams.h"
#include "common/util/ApplicationPaths.h"
#include "macos/PeerCredentials.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <string>

namespace loggerprocess {

namespace {

// Compared exactly, case included, with the "app" member of a record: "Service" makes its sender a
// candidate, "service" does not.
const char* const kOwnerRoles[] = {"Service", "SecondaryService", "Unattended", "CustomerAttendedApp"};

// A shorter start-up check, for tests: a decimal number of milliseconds.
std::chrono::milliseconds startupCheckOf(const common::IParams& params) {
    // The empty default does not parse, so a missing parameter gives kStartupCheck. "5000" gives
    // 5000 ms, while "0", "-5" and "abc" fall back as well.
    bool number = false;
    const int given = QString::fromStdString(params.getValue("TestLoggerProcessOwnerWaitMs", "")).toInt(&number);
    return number && given > 0 ? std::chrono::milliseconds(given) : LocalSocketServer::kStartupCheck;
}

}  // namespace

LocalSocketServer::LocalSocketServer(QObject* parent, common::IParams& params)
    : LocalSocketServer(parent, params, Environment()) {}

LocalSocketServer::LocalSocketServer(QObject* parent, common::IParams& params, Environment environment)
    : QObject(parent), _params(params), _environment(std::move(environment)), _server(new QLocalServer(this)),
      _clients(std::make_unique<LocalServerClients>(*_server, *this, LocalSocketServerLog, clientEvents())) {
    if (!_environment.credentials) {
        _environment.credentials = macos::peerCredentials();
    }
    // The two quit callbacks change places here. The process's own is taken out and kept in
    // _environment for quit() to call, and the collector gets one that calls quit(), so that a
    // flush run by onAboutToQuit can end its private loop instead of the application's.
    LogCollector::Environment collectorEnvironment = std::move(_environment.collectorEnvironment);
    std::function<void()> processQuit = std::move(collectorEnvironment.quit);
    if (!processQuit) {
        processQuit = [] { QCoreApplication::quit(); };
    }
    _environment.collectorEnvironment.quit = std::move(processQuit);
    collectorEnvironment.quit = [this] { quit(); };
    _collector = new LogCollector(this, params, _environment.collectorSettings, std::move(collectorEnvironment));

    _simulateCrash = _params.hasValue("TestLoggerProcessSimulateCrash");
    _startupCheck = startupCheckOf(_params);
    _startupTimer = _environment.createTimer();
    _relistenTimer = _environment.createRelistenTimer();
    startLocalSocketConnectionCheckArrivedTimer();
    connect(_collector, &LogCollector::requestFailed, this, &LocalSocketServer::onFailedRequest);
    // Comes after the collector and the timers exist, because a client's record goes straight to
    // _collector and the wait for another logger ends in _relistenTimer.
    listen();
    if (_simulateCrash) {
        qCInfo(LocalSocketServerLog) << "Checking incoming logs for simulate crash";
    }
}

LocalSocketServer::~LocalSocketServer() {
    qCInfo(LocalSocketServerLog) << "Destroy LocalSocketServer.";
    // The children go after this object's members: nothing of theirs may
    // reach it on the way.
    _clients.reset();
    _collector->disconnect(this);
    if (_otherLogger != nullptr) {
        _otherLogger->disconnect(this);
    }
}

QString LocalSocketServer::getSocketName() {
    std::string problem;
    const auto place = common::LoggerSocketPlace::of(common::util::getApplicationMainPath(), &problem);
    if (!place) {
        qCCritical(LocalSocketServerLog) << "The socket has no place:" << QString::fromStdString(problem);
        return QString();
    }
    const QString name = QString::fromStdString(place->socket);
    qCDebug(LocalSocketServerLog) << "Socket name:" << name;
    return name;
}

bool LocalSocketServer::isListening() const {
    return _server->isListening();
}

void LocalSocketServer::listen() {
    _name = getSocketName();
    // Without a name nothing listens, so no owner can appear, and the start-up check already
    // running ends the process.
    if (_name.isEmpty()) {
        return;
    }
    // The folder keeps everybody but our user and root out. Qt's access
    // options would bind elsewhere and rename over the name.
    _server->setSocketOptions(QLocalServer::NoOptions);
    listenOrWaitForOtherLogger();
}

void LocalSocketServer::listenOrWaitForOtherLogger() {
    // A socket left by a logger that died is taken over; one that answers
    // belongs to a logger that runs, and stays its own while it runs. The
    // second round serves a logger that went between the probe and the
    // watch.
    for (int round = 0; round < 2; ++round) {
        if (listenUnlessAnswered(*_server, _name, LocalSocketServerLog)) {
            QFile::setPermissions(_name, QFile::ReadOwner | QFile::WriteOwner);
            return;
        }
        if (waitForOtherLogger()) {
            return;
        }
    }
}

bool LocalSocketServer::waitForOtherLogger() {
    // Held open until the other logger ends, which closes it: without that,
    // this logger would never meet the role that started it, whose records
    // come to the socket, and would outlive it until the start-up check.
    auto* watch = new QLocalSocket(this);
    watch->connectToServer(_name, QIODevice::ReadOnly);
    // On failure no handler is connected yet, so the deleted watch cannot trigger
    // onOtherLoggerGone. The caller then simply tries to listen again.
    if (!watch->waitForConnected(kLiveServerProbeMs)) {
        delete watch;
        return false;
    }
    qCInfo(LocalSocketServerLog) << "Another logger process serves the socket, listening once it has gone.";
    _otherLogger = watch;
    connect(watch, &QLocalSocket::disconnected, this, &LocalSocketServer::onOtherLoggerGone);
    connect(watch, &QLocalSocket::errorOccurred, this, &LocalSocketServer::onOtherLoggerGone);
    return true;
}

// One ending can raise both connected signals. The first call clears _otherLogger and the next one
// returns at the null check.
void LocalSocketServer::onOtherLoggerGone() {
    if (_otherLogger == nullptr) {
        return;
    }
    _otherLogger->disconnect(this);
    // Deleted later, not at once, because this slot runs inside a signal of that very socket.
    _otherLogger->deleteLater();
    _otherLogger = nullptr;
    if (_closing) {
        return;
    }
    // The state is asked again when the timer fires, since the process may have begun closing
    // during the delay. If yet another logger has taken the socket by then, the same wait starts
    // over.
    _relistenTimer->start(kRelistenDelay, ITimer::Mode::SingleShot, [this] {
        if (!_closing && !_server->isListening()) {
            listenOrWaitForOtherLogger();
        }
    });
}

void LocalSocketServer::startLocalSocketConnectionCheckArrivedTimer() {
    // Fires once. If an owner has been found by then it does nothing, and from there on the
    // owner's disconnection decides when the process ends.
    _startupTimer->start(_startupCheck, ITimer::Mode::SingleShot, [this] {
        // Clients that are not the owner do not count.
        if (_ownerSocket != nullptr || _closing) {
            return;
        }
        qCInfo(LocalSocketServerLog).noquote()
            << "No connection arrived after startup for" << _startupCheck.count() << "Ms, exit program";
        // The reason is null because the line above has already logged it.
        stopApplication(nullptr);
    });
}

LocalServerClients::Events LocalSocketServer::clientEvents() {
    LocalServerClients::Events events;
    events.received = [this](const QString& text, QLocalSocket& client) { handleRecord(text, &client); };
    events.disconnected = [this](QLocalSocket& client) { onDisconnected(&client); };
    // A dropped socket must leave the set: a later connection allocated at the same address would
    // otherwise count as already reported, and its refusal would go unlogged.
    events.dropped = [this](QLocalSocket& client) { _refusedOwners.remove(&client); };
    return events;
}

void LocalSocketServer::handleRecord(const QString& text, QLocalSocket* socket) {
    if (_simulateCrash && text.contains(QLatin1String(kSimulateCrashMarker))) {
        qCCritical(LocalSocketServerLog) << "Simulating a crash of the logger process";
        std::abort();
    }
    // Text that is not JSON gives a null document. The collector logs and discards it, and its
    // object is empty, so the owner check finds no "app" and returns.
    const QJsonDocument record = QJsonDocument::fromJson(text.toUtf8());
    // Added before the owner check and whatever its result, so records from clients that are not
    // the owner, or were refused as owner, are collected too.
    _collector->addLog(record);
    if (_ownerSocket == nullptr) {
        identifyOwnerProcessLocalSocket(record.object(), socket);
    }
}

void LocalSocketServer::identifyOwnerProcessLocalSocket(const QJsonObject& record, QLocalSocket* socket) {
    const QJsonValue app = record.value(QLatin1String("app"));
    if (!app.isString()) {
        return;
    }
    const QString role = app.toString();
    bool ownerRole = false;
    for (const char* owner : kOwnerRoles) {
        ownerRole = ownerRole || role == QLatin1String(owner);
    }
    if (!ownerRole) {
        return;
    }
    // Only a role of our own user started us: anyone else could stop the
    // process and read the failure texts.
    const std::optional<std::uint32_t> user =
        _environment.credentials->peerUserId(static_cast<int>(socket->socketDescriptor()));
    if (user != _environment.credentials->ownUserId()) {
        // With no owner set, every further record of this client comes through here again; the set
        // limits the warning to one per connection. A user id that could not be read is logged as
        // -1.
        if (!_refusedOwners.contains(socket)) {
            _refusedOwners.insert(socket);
            qCWarning(LocalSocketServerLog) << "A client of another user claims to be the owner process, not taken:"
                                            << foreignText(role) << "user id"
                                            << (user ? static_cast<qint64>(*user) : qint64(-1));
        }
        return;
    }
    qCInfo(LocalSocketServerLog) << "Identified owner process local socket. Owner Process:" << role;
    _ownerSocket = socket;
}

void LocalSocketServer::onDisconnected(QLocalSocket* socket) {
    if (socket == _ownerSocket && !_closing) {
        qCInfo(LocalSocketServerLog) << "Owner process died, time to quit.";
        // Set before the clients are dropped, so that a disconnection reported during closing
        // cannot start a second ending.
        _closing = true;
        // Must precede the flush: draining the clients still adds records to the collector, and
        // the flush then takes them into its final batch.
        closeSocketServer();
        detachAndFlush();
    }
}

void LocalSocketServer::closeSocketServer() {
    // A copy: each drop leaves the list.
    const QList<QLocalSocket*> connections = _clients->clients();
    for (QLocalSocket* socket : connections) {
        // What a client wrote before the end (a role's last records before
        // it sends SIGTERM) is taken before its connection goes.
        if (socket->state() == QLocalSocket::ConnectedState) {
            // A timeout of 0 does not block; it only fetches what has already arrived.
            socket->waitForReadyRead(0);
        }
        _clients->readFrom(*socket);
        // Asked after the reading, so that a client which has left the list meanwhile is not
        // dropped again.
        if (_clients->holds(*socket)) {
            _clients->drop(*socket);
        }
    }
    _relistenTimer->stop();
    if (_otherLogger != nullptr) {
        // Disconnected before abort(), whose disconnected signal would otherwise run
        // onOtherLoggerGone in the middle of this clean-up.
        _otherLogger->disconnect(this);
        _otherLogger->abort();
        _otherLogger->deleteLater();
        _otherLogger = nullptr;
    }
    _server->close();
}

void LocalSocketServer::detachAndFlush() {
    // Cuts every receiver of the signal: the client connections are closed by now, so failures
    // during the flush have nobody to go to.
    disconnect(_collector, &LogCollector::requestFailed, nullptr, nullptr);
    _collector->flushAndExit();
}

// Returns before the flush is over unless that finishes at once; replies and timers on the event
// loop complete it. Once closing has begun, further calls do nothing.
void LocalSocketServer::stopApplication(const char* reason) {
    if (_closing) {
        return;
    }
    if (reason != nullptr) {
        qCInfo(LocalSocketServerLog).noquote() << reason;
    }
    _closing = true;
    closeSocketServer();
    detachAndFlush();
}

void LocalSocketServer::onAboutToQuit() {
    qCInfo(LocalSocketServerLog) << "Stopping application.";
    disconnect(_collector, &LogCollector::requestFailed, nullptr, nullptr);
    if (_closing) {
        // The flush has run; this sends nothing more.
        _collector->flushAndExit();
        return;
    }
    _closing = true;
    QEventLoop loop;
    // Set before the flush starts, so that quit() finds this loop and ends it rather than the
    // application's.
    _finalLoop = &loop;
    _quitRequested = false;
    _collector->flushAndExit();
    // The flush can finish inside the call above, when no upload is left open. A quit() sent to a
    // loop that is not running yet has no effect, so without this flag exec() would wait for an
    // end that has already come.
    if (!_quitRequested) {
        loop.exec();
    }
    // The loop is a local variable, so the pointer must not outlive this call.
    _finalLoop = nullptr;
}

// Called by the collector when its flush is done or has run out of time.
void LocalSocketServer::quit() {
    _quitRequested = true;
    if (_finalLoop != nullptr) {
        _finalLoop->quit();
        return;
    }
    _environment.collectorEnvironment.quit();
}

// Without a usable owner connection the text is only logged, not kept for an owner that turns up
// later.
void LocalSocketServer::onFailedRequest(const QString& text) const {
    qCInfo(LocalSocketServerLog) << "Broadcast failed request:" << text;
    if (_ownerSocket == nullptr || !_ownerSocket->isValid() || !_ownerSocket->isOpen()) {
        return;
    }
    if (_ownerSocket->write(localsocketframe::encode(text)) == -1) {
        qCCritical(LocalSocketServerLog) << "Local socket write error occured";
        return;
    }
    // Pushes the frame out now instead of at the next turn of the event loop.
    _ownerSocket->flush();
}

}  // namespace loggerprocess
