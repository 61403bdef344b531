#include "qtplatform/Process.h"

#include "qtplatform/LoggingCategories.h"
#include "qtplatform/QueuedCall.h"

#include "macos/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <csignal>

namespace {

// The programs of this system sit side by side in the working folder, so a
// program named without a folder is taken from there when it is there, and
// looked up on PATH otherwise.
QString programIn(const QString& folder, const QString& program) {
    if (program.contains(QLatin1Char('/'))) {
        return program;
    }
    const QFileInfo beside(QDir(folder).filePath(program));
    if (beside.isFile() && beside.isExecutable()) {
        return beside.absoluteFilePath();
    }
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}

}  // namespace

Process::Process(QThread* thread, ProcessType type, const std::wstring& program,
                 const std::wstring& workingDirectory, const std::vector<std::wstring>& arguments)
    : _process(std::make_unique<QProcess>()),
      _type(type),
      _program(QString::fromStdWString(program)),
      _restarts(common::ISteadyClock::system()),
      _keepAliveTimer(new QTimer(this)),
      _pingTimer(new QTimer(this)) {
    for (const std::wstring& argument : arguments) {
        _arguments.append(QString::fromStdWString(argument));
    }
    QString folder = QString::fromStdWString(workingDirectory);
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath();
        qCDebug(lcProcess) << "Process path is not defined, current application path is used: " << folder;
    }
    _process->setProgram(programIn(folder, _program));
    _process->setArguments(_arguments);
    _process->setWorkingDirectory(folder);

    moveToThread(thread);
    _process->moveToThread(thread);
    connect(_process.get(), &QProcess::stateChanged, this, &Process::onStateChanged);
    connect(_process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus) { onFinished(exitCode); });
    connect(_process.get(), &QProcess::errorOccurred, this, &Process::onErrorOccured);
    connect(_keepAliveTimer, &QTimer::timeout, this, &Process::onProcessKeepAliveRestart);
    connect(_pingTimer, &QTimer::timeout, this, &Process::onPingDetachedProcess);
    qCDebug(lcProcess) << "created on thread" << thread;
}

Process::~Process() {
    qCDebug(lcProcess) << "QProcess is destroyed";
    // Qt ends a child that still runs; its last state change must not start
    // it again.
    _process->disconnect(this);
}

void Process::startProcess(bool waitForStart) {
    const unsigned terminations = _terminations.load();
    queueCall(this, lcProcess, "internalStartProcess",
              [this, terminations] { internalStartProcess(terminations); });
    if (waitForStart) {
        queueCall(this, lcProcess, "internalWaitForStartProcess", [this] { internalWaitForStartProcess(); });
    }
}

void Process::terminateProcess() {
    // Acts on the calling thread, so it works also when the Qt thread's loop
    // no longer runs.
    internalTerminateProcess();
}

void Process::killProcess() {
    queueCall(this, lcProcess, "internalKillProcess", [this] { internalKillProcess(); });
}

void Process::overseeProcess(bool on) {
    _oversee.store(on);
    // A detached program is watched by its probe, whatever the flag says.
    if (on && _type == ProcessType::Attached) {
        queueCall(this, lcProcess, "internalOverseeProcess", [this] {
            std::lock_guard<std::recursive_mutex> lock(_childMutex);
            if (_process->state() == QProcess::NotRunning) {
                startAttached();
            }
        });
    }
}

void Process::internalStartProcess(unsigned terminationsBefore) {
    // Under the lock that terminate takes: a terminate either comes before the
    // start, which then does not take place, or after it, when the child is
    // recorded and receives the signal.
    std::lock_guard<std::recursive_mutex> lock(_childMutex);
    if (terminationsBefore != _terminations.load()) {
        qCDebug(lcProcess) << "Start of" << _program << "cancelled by a terminate";
        return;
    }
    if (_type == ProcessType::Attached) {
        qCDebug(lcProcess) << "Start process";
        startAttached();
        return;
    }
    qCDebug(lcProcess) << "Start detached process";
    // Through the system's spawn rather than Qt's detached start, whose child
    // allocates memory between fork and exec: in a process with other
    // threads that child can hang for ever on a lock held at the fork.
    std::vector<std::string> arguments;
    for (const QString& argument : _process->arguments()) {
        arguments.push_back(argument.toStdString());
    }
    macos::IProcessRunner::DetachedOptions options;
    options.workingDirectory = _process->workingDirectory().toStdString();
    const int pid = macos::processRunner()->startDetached(_process->program().toStdString(), arguments, options);
    if (pid <= 0) {
        qCWarning(lcProcess) << "Failed to start detached process" << _program;
    }
    // Only a process id from a successful start names our program; 0 or -1
    // would make a signal reach our own group or every process.
    _child = pid > 0 ? macos::processTable()->liveProcess(pid) : std::nullopt;
    _pingTimer->start(kPingIntervalMs);
}

// The caller holds the child lock.
void Process::startAttached() {
    _process->start(QIODevice::ReadWrite);
    // The child exists once start returns (it has not run its program yet).
    const qint64 pid = _process->processId();
    _child = pid > 0 ? macos::processTable()->liveProcess(static_cast<int>(pid)) : std::nullopt;
}

void Process::internalWaitForStartProcess() {
    if (_type == ProcessType::Attached) {
        _process->waitForStarted(kWaitForStartMs);
    }
}

void Process::internalTerminateProcess() {
    qCDebug(lcProcess) << (_type == ProcessType::Detached ? "Terminating detached process"
                                                          : "Terminating attached process");
    std::lock_guard<std::recursive_mutex> lock(_childMutex);
    ++_terminations;
    if (_child) {
        macos::processTable()->signalProcess(*_child, SIGTERM);
    }
}

void Process::internalKillProcess() {
    qCDebug(lcProcess) << "Kill process";
    _process->kill();
}

void Process::setChild(std::optional<macos::ProcessIdentity> child) {
    std::lock_guard<std::recursive_mutex> lock(_childMutex);
    _child = child;
}

bool Process::childRuns() const {
    std::lock_guard<std::recursive_mutex> lock(_childMutex);
    return _child && macos::processTable()->isRunning(*_child);
}

void Process::onStateChanged(QProcess::ProcessState state) {
    qCInfo(lcProcess) << _program << " has changed its state to" << state;
    if (state != QProcess::NotRunning) {
        return;
    }
    setChild(std::nullopt);
    if (!_oversee.load()) {
        return;
    }
    bool windowStarted = false;
    const RestartLimiter::Decision decision = _restarts.onStopped(&windowStarted);
    if (windowStarted) {
        qCDebug(lcProcess) << "Start measuring time between restarts.";
    }
    if (decision == RestartLimiter::Decision::Restart) {
        startProcess(false);
        return;
    }
    qCInfo(lcProcess) << _program << "was stopped unexpectedly for" << RestartLimiter::kMaxRestarts
                      << " times, do not start it again for" << RestartLimiter::kPause.count() << "ms.";
    if (!_keepAliveTimer->isActive()) {
        _keepAliveTimer->start(static_cast<int>(RestartLimiter::kPause.count()));
    }
}

void Process::onFinished(int exitCode) {
    if (exitCode == 0) {
        qCDebug(lcProcess) << _program << "process stopped by itself.";
    } else if (exitCode == 1) {
        qCDebug(lcProcess) << _program << "process stopped unexpectedly, restart it.";
    }
}

void Process::onErrorOccured(QProcess::ProcessError error) {
    qCCritical(lcProcess) << "Error occured with process: " << _program << ", error:" << error << "-"
                          << _process->errorString();
}

void Process::onProcessKeepAliveRestart() {
    qCInfo(lcProcess) << "Keep" << _program << "process alive again.";
    _restarts.pauseEnded();
    _keepAliveTimer->stop();
    startProcess(false);
}

void Process::onPingDetachedProcess() {
    if (childRuns()) {
        return;
    }
    qCCritical(lcProcess) << _program << "is not running, restart it.";
    startProcess(false);
}
