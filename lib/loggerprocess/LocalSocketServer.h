#pragma once

#include "loggerprocess/ITimer.h"
#include "loggerprocess/LogCollector.h"

#include "qtplatform/LocalServerClients.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QEventLoop;
class QLocalServer;
class QLocalSocket;

namespace common {
class IParams;
}

namespace macos {
class IPeerCredentials;
}

namespace loggerprocess {

// The logger process's receiving end. It listens at the installation's
// logger socket (only its user and root may reach it), takes the JSON log
// records the local roles stream to it, one frame each, and hands them to its
// log collector. The first client of the process's own user whose record
// comes from a service role ("app": "Service", "SecondaryService",
// "Unattended" or "CustomerAttendedApp") is the owner: the texts of failed
// uploads go back to it, and its disconnection ends the process once the
// collector has sent what it holds. Without an owner the process ends after
// the start-up check (five minutes). A logger that finds another one still
// answering at the socket leaves it that one's and listens once it has gone:
// the role that started this one reaches its logger only there. Main thread
// only.
class LocalSocketServer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kStartupCheck{300000};
    // After the other logger at the socket went: time for it to close its
    // listening socket too, and no rush of attempts on a socket that keeps
    // dropping connections.
    static constexpr std::chrono::milliseconds kRelistenDelay{250};
    static constexpr const char* kSimulateCrashMarker = "LOGGERPROCESS: SIMULATE LOGGER PROCESS CRASH";

    // What the process gives the server; tests give doubles.
    struct Environment {
        // The start-up check's timer.
        std::function<std::unique_ptr<ITimer>()> createTimer = [] { return ITimer::create(); };
        // The delay before listening again once the other logger has gone.
        std::function<std::unique_ptr<ITimer>()> createRelistenTimer = [] { return ITimer::create(); };
        // Who the clients run as; the installed stand-in unless given.
        std::shared_ptr<macos::IPeerCredentials> credentials;
        LogCollector::Settings collectorSettings;
        // Its quit ends the process's event loop (by default the
        // application's).
        LogCollector::Environment collectorEnvironment;
    };

    // Listens at once; the collector starts with it.
    LocalSocketServer(QObject* parent, common::IParams& params);
    LocalSocketServer(QObject* parent, common::IParams& params, Environment environment);
    ~LocalSocketServer() override;

    // The full path of the socket; empty when it has no place (the reason is
    // logged).
    static QString getSocketName();
    bool isListening() const;

    // SIGTERM and the start-up check: the same orderly end as the owner's
    // death, on the running event loop, so that the last records go out.
    void stopApplication(const char* reason);

public slots:
    // The application's about-to-quit: a flush not begun yet runs to its end
    // on a loop of its own, since the application's has stopped.
    void onAboutToQuit();

private:
    void listen();
    void listenOrWaitForOtherLogger();
    bool waitForOtherLogger();
    void onOtherLoggerGone();
    LocalServerClients::Events clientEvents();
    void handleRecord(const QString& text, QLocalSocket* socket);
    void identifyOwnerProcessLocalSocket(const QJsonObject& record, QLocalSocket* socket);
    void onDisconnected(QLocalSocket* socket);
    void closeSocketServer();
    void detachAndFlush();
    void onFailedRequest(const QString& text) const;
    void startLocalSocketConnectionCheckArrivedTimer();
    void quit();

    common::IParams& _params;
    Environment _environment;
    QLocalServer* _server;
    std::unique_ptr<LocalServerClients> _clients;
    // Connections that claimed to be the owner and run as another user;
    // told once each.
    QSet<QLocalSocket*> _refusedOwners;
    LogCollector* _collector;
    // Set once, never replaced; cleared when the socket is deleted.
    QPointer<QLocalSocket> _ownerSocket;
    bool _simulateCrash = false;
    std::unique_ptr<ITimer> _startupTimer;
    // Connected to the logger that holds the socket while this one waits
    // for it to go.
    QPointer<QLocalSocket> _otherLogger;
    std::unique_ptr<ITimer> _relistenTimer;
    std::chrono::milliseconds _startupCheck = kStartupCheck;
    // The loop the about-to-quit flush runs on, while it runs.
    QEventLoop* _finalLoop = nullptr;
    bool _quitRequested = false;
    bool _closing = false;
    QString _name;
};

}  // namespace loggerprocess
