/*
 * Starts background syncs as a file grows and keeps one sticky failure flag, with collect reaping
 * the running request before another may start.
 */
#include "qtplatform/HttpQueryWriteBack.h"

#include <aio.h>
#include <fcntl.h>

#include <cerrno>

HttpQueryWriteBack::HttpQueryWriteBack(std::int64_t step) : _step(step), _request(std::make_unique<aiocb>()) {}

HttpQueryWriteBack::~HttpQueryWriteBack() {
    collect(true);
}

void HttpQueryWriteBack::written(int descriptor, std::int64_t total) {
    collect(false);
    // With a step of 100 and the last sync started at 250, a total of 349 waits and 350 starts
    // one.
    if (_running || _failed || total - _startedAt < _step) {
        return;
    }
    *_request = aiocb{};
    _request->aio_fildes = descriptor;
    // A sync that cannot be queued is left to the final one.
    if (::aio_fsync(O_DSYNC, _request.get()) == 0) {
        _running = true;
        _startedAt = total;
    }
}

bool HttpQueryWriteBack::finish() {
    collect(true);
    return !_failed;
}

void HttpQueryWriteBack::collect(bool wait) {
    if (!_running) {
        return;
    }
    // Asked again after each suspend, which a signal can end early.
    while (::aio_error(_request.get()) == EINPROGRESS) {
        if (!wait) {
            return;
        }
        const aiocb* const requests[] = {_request.get()};
        ::aio_suspend(requests, 1, nullptr);
    }
    _running = false;
    if (::aio_return(_request.get()) != 0) {
        _failed = true;
    }
}
