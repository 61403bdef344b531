#pragma once

#include <QThread>

#include <atomic>

// The adapter's Qt thread: it runs a Qt event loop on which every adapter
// object lives, until it is told to quit.
class MainThread : public QThread {
    Q_OBJECT

public:
    MainThread();
    ~MainThread() override;

    // Waits up to `milliseconds` for the event loop to have returned; false
    // (with a warning) when it has not.
    bool waitForStopped(int milliseconds) const;

protected:
    void run() override;
    // On the Qt thread once its loop has returned, before Qt's own end of the
    // thread.
    virtual void loopEnded() {}

private:
    std::atomic<bool> _stopped{false};
};
