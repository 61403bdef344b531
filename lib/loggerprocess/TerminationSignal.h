#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace loggerprocess {

// SIGTERM as an event of the main thread's loop: the handler only writes a
// byte into a pipe, and the loop, watching the pipe, calls `terminate` there.
// One per process; the default handling comes back when it goes.
class TerminationSignal : public QObject {
public:
    explicit TerminationSignal(std::function<void()> terminate);
    ~TerminationSignal() override;
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

    // False when the pipe or the handler could not be set up; SIGTERM then
    // ends the process as it would without us.
    bool installed() const { return _notifier != nullptr; }

private:
    void onSignalled();

    std::function<void()> _terminate;
    int _pipe[2] = {-1, -1};
    QSocketNotifier* _notifier = nullptr;
};

}  // namespace loggerprocess
