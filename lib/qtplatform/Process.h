#pragma once

#include "qtplatform/IProcess.h"
#include "qtplatform/RestartLimiter.h"

#include "macos/ProcessIdentity.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QThread;
class QTimer;

// The adapter's child-process controller (see IProcess). It lives on the Qt
// thread; starts, waits and kills are queued there, terminate acts at once.
// Only a process this controller started, still running under the same start
// time, is ever signalled.
class Process : public QObject, public IProcess {
    Q_OBJECT

public:
    static constexpr int kPingIntervalMs = 5000;
    static constexpr int kWaitForStartMs = 3000;

    Process(QThread* thread, ProcessType type, const std::wstring& program, const std::wstring& workingDirectory,
            const std::vector<std::wstring>& arguments);
    ~Process() override;

    void startProcess(bool waitForStart) override;
    void terminateProcess() override;
    void killProcess() override;
    void overseeProcess(bool on) override;

private:
    void internalStartProcess(unsigned terminationsBefore);
    void internalWaitForStartProcess();
    void internalTerminateProcess();
    void internalKillProcess();
    void startAttached();
    void setChild(std::optional<macos::ProcessIdentity> child);
    bool childRuns() const;
    void onStateChanged(QProcess::ProcessState state);
    void onFinished(int exitCode);
    void onErrorOccured(QProcess::ProcessError error);
    void onProcessKeepAliveRestart();
    void onPingDetachedProcess();

    std::unique_ptr<QProcess> _process;
    ProcessType _type;
    QString _program;
    QStringList _arguments;
    std::atomic<bool> _oversee{true};
    RestartLimiter _restarts;
    QTimer* _keepAliveTimer;
    QTimer* _pingTimer;
    // The running program's identity, from a start of this controller.
    // Starts (Qt thread) and terminates (caller's thread) exclude each other
    // through the lock; Qt may report a state change inside a start, on the
    // same thread, hence recursive.
    mutable std::recursive_mutex _childMutex;
    std::optional<macos::ProcessIdentity> _child;
    // A start queued before a terminate does not take place.
    std::atomic<unsigned> _terminations{0};
};
