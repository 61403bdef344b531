/*
 * Runs a Qt event loop on its own thread and publishes its end through an atomic flag, which
 * another thread can poll with a time limit.
 */
#include "qtplatform/MainThread.h"

#include "qtplatform/LoggingCategories.h"

#include <QElapsedTimer>

MainThread::MainThread() {
    // Qt gives the system thread this name, which helps reading stack dumps.
    setObjectName(QStringLiteral("QtPlatform"));
    qCDebug(lcMainThread) << "created";
}

MainThread::~MainThread() {
    qCDebug(lcMainThread) << "destroyed";
}

void MainThread::run() {
    qCDebug(lcMainThread) << "starting main loop on thread:" << QThread::currentThreadId();
    const int result = exec();
    qCDebug(lcMainThread) << "main loop finished with result" << result;
    // Runs before the flag is set, so whoever sees the thread as stopped knows this hook has
    // finished.
    loopEnded();
    _stopped.store(true);
}

bool MainThread::waitForStopped(int milliseconds) const {
    qCDebug(lcMainThread) << "waiting to main loop to stop";
    QElapsedTimer timer;
    timer.start();
    while (!_stopped.load() && timer.elapsed() < milliseconds) {
        // Polls in 10 ms steps, so the wait may overrun the limit slightly.
        QThread::msleep(10);
    }
    // Read again because the loop may have ended during the last sleep.
    if (_stopped.load()) {
        return true;
    }
    qCWarning(lcMainThread) << "main loop didn't stop in" << milliseconds << "ms, and had to be terminated";
    return false;
}
