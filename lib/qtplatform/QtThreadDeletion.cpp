#include "qtplatform/QtThreadDeletion.h"

#include <QObject>
#include <QThread>

void QtThreadDeletion::release(QObject* object) {
    std::unique_lock<std::mutex> lock(_mutex);
    if (_accepting) {
        object->deleteLater();
        return;
    }
    // The Qt thread itself may release an object while it ends; anywhere
    // else the thread is let finish first.
    if (!_threadEnded && QThread::currentThread() != object->thread()) {
        _changed.wait(lock, [this] { return _threadEnded; });
    }
    lock.unlock();
    delete object;
}

void QtThreadDeletion::stopAccepting() {
    std::lock_guard<std::mutex> lock(_mutex);
    _accepting = false;
}

void QtThreadDeletion::threadEnded() {
    std::lock_guard<std::mutex> lock(_mutex);
    _threadEnded = true;
    _changed.notify_all();
}
