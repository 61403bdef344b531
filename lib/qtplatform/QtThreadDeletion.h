#pragma once

#include <condition_variable>
#include <mutex>

class QObject;

// Where the objects of the Qt thread are deleted when their owners release
// them: on the Qt thread while it still deletes what it is handed, and on the
// releasing thread once the Qt thread is over. Shared by the platform and the
// deleters of its objects, which may be called after the platform has gone.
class QtThreadDeletion {
public:
    // Has the object deleted on the Qt thread, or deletes it here once that
    // thread no longer does; a release while the thread ends waits for its
    // end, so that nothing of the thread runs beside the deletion.
    void release(QObject* object);
    // On the Qt thread, once its loop has returned and before it deletes
    // what is waiting: later releases are deleted where they are made.
    void stopAccepting();
    // Once the Qt thread has ended.
    void threadEnded();

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _accepting = true;
    bool _threadEnded = false;
};
