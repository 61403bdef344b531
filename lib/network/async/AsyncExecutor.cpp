/*
 * Wraps one Boost.Asio event loop whose work guard, taken at construction, lets RunIndefinitely
 * wait for handlers, until Stop ends the loop for good, as nothing here restarts it.
 */
#include "network/async/AsyncExecutor.h"

#include <boost/system/error_code.hpp>

namespace network::detail {

TerminationCallback::TerminationCallback(std::function<void()> onTerminated)
    : _onTerminated(std::move(onTerminated)) {}

TerminationCallback::~TerminationCallback() {
    // An empty function is allowed and skipped, since calling one would throw from the destructor.
    if (_onTerminated) {
        _onTerminated();
    }
}

AsyncExecutor::AsyncExecutor(std::function<void()> onTerminated)
    : TerminationCallback(std::move(onTerminated)), _workGuard(boost::asio::make_work_guard(_context)) {}

AsyncExecutor::~AsyncExecutor() {
    _workGuard.reset();
}

std::size_t AsyncExecutor::RunIndefinitely() {
    boost::system::error_code error;
    return _context.run(error);
}

std::size_t AsyncExecutor::Poll() {
    boost::system::error_code error;
    return _context.poll(error);
}

void AsyncExecutor::Stop() {
    _workGuard.reset();
    _context.stop();
}

}  // namespace network::detail
