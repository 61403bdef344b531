#pragma once

#include <QTimer>

#include <functional>

// Counts the looks at a transfer that found nothing moved since the look
// before; it is silent once those looks cover the whole time-out.
class SilenceCount {
public:
    SilenceCount(int timeoutMs, int lookIntervalMs) : _timeoutMs(timeoutMs), _lookIntervalMs(lookIntervalMs) {}

    void moved() { _moved = true; }
    // One look: true once nothing has moved for the time-out.
    bool look();
    void reset();

private:
    int _timeoutMs;
    int _lookIntervalMs;
    int _silentMs = 0;
    bool _moved = false;
};

// Ends a reply on which nothing has moved either way for the time-out. Qt's
// own transfer time-out restarts its timer through the event loop for every
// piece it moves (a queued call for each 16 KiB of an upload), which cost a
// TLS upload a fifth of its speed; this watch only notes that something
// moved and looks once a second. Lives on the thread that runs the reply.
class ReplySilenceWatch {
public:
    ReplySilenceWatch(int timeoutMs, std::function<void()> onSilent);

    void start();
    void moved() { _count.moved(); }
    void stop();

private:
    SilenceCount _count;
    QTimer _timer;
};
