#include "interprocess/datalink/DataLink.h"

#include "common/logging/ILogger.h"
#include "interprocess/PayloadMasking.h"
#include "interprocess/datalink/Frame.h"
#include "interprocess/datalink/IMessageQueue.h"

#include <boost/interprocess/exceptions.hpp>

#include <exception>

namespace interprocess {
namespace {

// Boost gives up on a queue's lock after its locking time-out (set for the
// whole program where the common component declares it). Its process-shared
// mutex is not robust: a process killed while holding it leaves it locked
// for good, and only a new queue helps. A queue its maker never finished is
// reported the same way.
bool isStuckLock(const std::exception& failure) {
    const auto* ipcFailure = dynamic_cast<const boost::interprocess::interprocess_exception*>(&failure);
    return ipcFailure != nullptr && ipcFailure->get_error_code() == boost::interprocess::timeout_when_locking_error;
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::unique_ptr<IDataLink> IDataLink::create(const std::string& prefix, const std::string& name) {
    return create(prefix, name, IMessageQueueFactory::create());
}

std::unique_ptr<IDataLink> IDataLink::create(const std::string& prefix, const std::string& name,
                                             std::shared_ptr<IMessageQueueFactory> queues) {
    return std::make_unique<DataLink>(prefix, name, std::move(queues));
}

DataLink::DataLink(std::string prefix, std::string name, std::shared_ptr<IMessageQueueFactory> queues)
    : _prefix(std::move(prefix)),
      _name(std::move(name)),
      _logger(common::ILogger::create("DataLink")),
      _queues(std::move(queues)) {
    _logger->debug("Constructing datalink, name: %s", _name.c_str());
    _logger->setSubFacility(_name);
}

DataLink::~DataLink() {
    _logger->debug("Destroying datalink, name: %s", _name.c_str());
    _queue.reset();
}

bool DataLink::stop() {
    if (isStopped()) {
        return false;
    }
    _logger->debug("Stopping datalink, name: %s", _name.c_str());
    _queue.reset();
    _maxNumMsg = 0;
    _maxMsgSize = 0;
    return markStopped();
}

std::string DataLink::getName() const { return _name; }

std::string DataLink::queueName(const std::string& address) const { return _prefix + "_" + address; }

std::size_t DataLink::openOwnQueue() {
    _queue.reset();
    try {
        _queue = _queues->createOrOpen(queueName(_name), _maxNumMsg, _maxMsgSize);
        return _queue->count();
    } catch (const std::exception& failure) {
        if (!isStuckLock(failure)) {
            throw;
        }
        return recreateOwnQueue();
    }
}

std::size_t DataLink::recreateOwnQueue() {
    const std::string name = queueName(_name);
    _logger->warning("ipc message queue '%s' stays locked by a process that has gone; creating it anew",
                     name.c_str());
    _queue.reset();
    _queues->remove(name);
    _queue = _queues->createOrOpen(name, _maxNumMsg, _maxMsgSize);
    // A queue that could not be removed (another user's) is still the stuck
    // one; this throws then, and the endpoint has no queue.
    return _queue->count();
}

bool DataLink::init(const std::uint64_t& maxNumMsg, const std::uint64_t& maxMsgSize) {
    _logger->debug("Initializing datalink, name: %s", _name.c_str());
    _maxNumMsg = maxNumMsg;
    _maxMsgSize = maxMsgSize;
    try {
        const std::size_t waiting = openOwnQueue();
        _logger->debug("There are %d messages in the queue.", static_cast<int>(waiting));
        std::vector<std::uint8_t> payload;
        std::string from;
        bool sync = false;
        std::int64_t id = 0;
        bool toListener = false;
        bool ack = false;
        // Only what waited before: frames that arrive meanwhile stay.
        for (std::size_t i = 0; i < waiting; ++i) {
            receive(payload, from, sync, id, toListener, ack, true);
        }
        return true;
    } catch (const std::exception& failure) {
        _logger->error("unable to create ipc message queue: '%s'", failure.what());
        _queue.reset();
        return false;
    }
}

bool DataLink::send(const std::string& to, const std::vector<std::uint8_t>& payload, bool sync, std::int64_t id,
                    bool toListener, bool ack, bool silent) {
    const std::string name = queueName(to);
    if (!silent) {
        _logger->debug("Sending msg to: %s (%s) Id: %lld Message: %s", to.c_str(), name.c_str(),
                       static_cast<long long>(id), maskPayload(asText(payload)).c_str());
    }
    if (payload.size() > _maxMsgSize) {
        _logger->warning("message size (%d) is bigger than max message size (%d)", static_cast<int>(payload.size()),
                         static_cast<int>(_maxMsgSize));
        return false;
    }
    try {
        // Opened for this frame only: a sender holds nothing of its peers,
        // and a peer that made its queue anew is found on the next frame.
        const auto queue = _queues->open(name);
        const auto frame = packFrame(Frame{_name, to, sync, id, toListener, ack, payload});
        if (frame.size() > _maxMsgSize) {
            _logger->warning("message size is (%d) bigger than max message size (%d) after adding metadata",
                             static_cast<int>(frame.size()), static_cast<int>(_maxMsgSize));
            return false;
        }
        if (!queue->trySend(frame.data(), frame.size())) {
            _logger->error("Something went wrong, try send failed. Filename: %s", name.c_str());
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        _logger->error("unable to send message, error: '%s'! Filename: %s", failure.what(), name.c_str());
        return false;
    }
}

bool DataLink::receive(std::vector<std::uint8_t>& payload, std::string& from, bool& sync, std::int64_t& id,
                       bool& toListener, bool& ack, bool discard) {
    if (!_queue) {
        _logger->error("MessageQueue is not initialed");
        return false;
    }
    try {
        _buffer.resize(_maxMsgSize);
        std::size_t received = 0;
        if (!_queue->tryReceive(_buffer.data(), _buffer.size(), received)) {
            return false;
        }
        if (received == 0) {
            _logger->warning("Empty message received from '%s' with %d id.", from.c_str(), static_cast<int>(id));
            return false;
        }
        if (discard) {
            return true;
        }
        UnpackedFrame unpacked = unpackFrame(_buffer.data(), received, *_logger);
        Frame& frame = unpacked.frame;
        if (unpacked.hasFields) {
            sync = frame.sync;
            id = frame.id;
            toListener = frame.toListener;
            ack = frame.ack;
        }
        payload = std::move(frame.payload);
        if (frame.to != _name) {
            _logger->warning("message addressee ('%s') different then destination ('%s')", frame.to.c_str(),
                             _name.c_str());
            return false;
        }
        from = frame.from;
        if (payload.empty()) {
            _logger->warning("Buffer is empty in message");
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        _logger->error("unable to receive message: '%s'", failure.what());
        if (isStuckLock(failure)) {
            try {
                recreateOwnQueue();
            } catch (const std::exception& again) {
                _logger->error("unable to create ipc message queue: '%s'", again.what());
                _queue.reset();
            }
        }
        return false;
    }
}

}  // namespace interprocess
