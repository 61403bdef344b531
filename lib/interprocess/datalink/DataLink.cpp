#include "interprocess/datalink/DataLink.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "interprocess/LostMessage.h"
#include "interprocess/PayloadMasking.h"
#include "interprocess/datalink/Frame.h"
#include "interprocess/datalink/IMessageQueue.h"
#include "interprocess/datalink/QueueSharing.h"

#include <boost/interprocess/exceptions.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace interprocess {
namespace {

// Boost gives up on a queue's lock after its locking time-out (set for the
// whole program where the common component declares it). Its process-shared
// mutex is not robust: a process killed while holding it leaves it locked
// for good, and only a new queue helps. A queue its maker never finished is
// reported the same way.
bool hasErrorCode(const std::exception& failure, boost::interprocess::error_code_t code) {
    const auto* ipcFailure = dynamic_cast<const boost::interprocess::interprocess_exception*>(&failure);
    return ipcFailure != nullptr && ipcFailure->get_error_code() == code;
}

bool isStuckLock(const std::exception& failure) {
    return hasErrorCode(failure, boost::interprocess::timeout_when_locking_error);
}

// An object of the own user under the queue's name that is no queue.
bool isDamaged(const std::exception& failure) { return hasErrorCode(failure, boost::interprocess::corrupted_error); }

std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A process talks to a handful of roles; beyond that the queue used least
// lately is let go.
constexpr std::size_t kKeptPeerQueues = 8;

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
    releasePeers();
    _queue.reset();
    releaseOwnQueue();
}

bool DataLink::stop() {
    if (isStopped()) {
        return false;
    }
    _logger->debug("Stopping datalink, name: %s", _name.c_str());
    releasePeers();
    _queue.reset();
    _abandoned.reset();
    releaseOwnQueue();
    _maxNumMsg = 0;
    _maxMsgSize = 0;
    return markStopped();
}

std::string DataLink::getName() const { return _name; }

std::string DataLink::queueName(const std::string& address) const { return _prefix + "_" + address; }

std::size_t DataLink::openOwnQueue() {
    _queue.reset();
    try {
        makeOwnQueue();
        return _queue->count();
    } catch (const std::exception& failure) {
        if (isStuckLock(failure)) {
            return recreateOwnQueue();
        }
        if (!isDamaged(failure)) {
            throw;
        }
        // Left behind by a maker that failed half-way, or junk: nothing in
        // it can be read.
        const std::string name = queueName(_name);
        _logger->warning("ipc message queue '%s' is damaged; creating it anew", name.c_str());
        _queue.reset();
        _queues->remove(name);
        makeOwnQueue();
        return _queue->count();
    }
}

std::size_t DataLink::recreateOwnQueue() {
    const std::string name = queueName(_name);
    _logger->warning("ipc message queue '%s' stays locked by a process that has gone; creating it anew",
                     name.c_str());
    // Kept: a sender that had it open writes into it once the lock is free.
    _abandoned = std::move(_queue);
    _abandonedIdleReads = 0;
    _queues->remove(name);
    makeOwnQueue();
    return _queue->count();
}

void DataLink::makeOwnQueue() {
    // Another user may put something under the name again between the two
    // steps; made way for once more, but not for ever.
    constexpr int kAttempts = 3;
    const std::string name = queueName(_name);
    for (int attempt = 1;; ++attempt) {
        makeWayForOwnQueue(name);
        try {
            _queue = _queues->createOrOpen(name, _maxNumMsg, _maxMsgSize);
            break;
        } catch (const boost::interprocess::interprocess_exception& failure) {
            if (failure.get_error_code() != boost::interprocess::already_exists_error || attempt == kAttempts) {
                throw;
            }
        }
    }
    restrictOwnQueue(name);
}

void DataLink::makeWayForOwnQueue(const std::string& name) {
    // Made by someone else under the installation's name: whatever waits in
    // it is theirs, and they could read what comes. A link would lead the
    // queue's writes elsewhere; anything else keeps the role from its queue.
    const auto foreign = _queues->removeForeign(name);
    if (!foreign) {
        return;
    }
    const unsigned owner = static_cast<unsigned>(foreign->owner);
    if (foreign->kind == macos::ForeignObject::Kind::Plain) {
        _logger->warning("ipc message queue '%s' belongs to user %u; creating it anew", name.c_str(), owner);
    } else {
        _logger->warning("ipc message queue '%s' is %s of user %u, no queue; removing it", name.c_str(),
                         foreign->kind == macos::ForeignObject::Kind::Link     ? "a symbolic link"
                         : foreign->kind == macos::ForeignObject::Kind::Folder ? "a folder"
                                                                                : "a special file",
                         owner);
    }
    if (!foreign->removed) {
        throw std::runtime_error("what stands at the queue's name belongs to another user and cannot be removed");
    }
}

void DataLink::restrictOwnQueue(const std::string& name) {
    releaseOwnQueue();
    _adopted = true;
    if (!QueueSharing::process().adopt(_queues, _prefix, name)) {
        // Still its owner's only.
        _logger->error("unable to let the console user's processes reach ipc message queue '%s'", name.c_str());
    }
}

void DataLink::releaseOwnQueue() {
    if (_adopted) {
        QueueSharing::process().release(*_queues, queueName(_name));
        _adopted = false;
    }
}

void DataLink::drainLeftovers(std::size_t waiting) {
    if (waiting == 0) {
        return;
    }
    _logger->warning("%d frames left in the queue by an earlier run are thrown away", static_cast<int>(waiting));
    for (std::size_t i = 0; i < waiting; ++i) {
        const std::optional<std::size_t> received = takeMessage();
        if (!received) {
            continue;
        }
        const Frame frame = unpackFrame(_buffer.data(), *received, *_logger).frame;
        const auto payload = payloadOfFrame(std::string(frame.payload.begin(), frame.payload.end()));
        if (frame.to == _name && payload) {
            _logger->warning("message of type '%s' from '%s' lost: an earlier run left it unread",
                             messageTypeOf(*payload).c_str(), common::foreignTextForLog(frame.from).c_str());
        }
    }
}

bool DataLink::init(const std::uint64_t& maxNumMsg, const std::uint64_t& maxMsgSize) {
    _logger->debug("Initializing datalink, name: %s", _name.c_str());
    _maxNumMsg = maxNumMsg;
    _maxMsgSize = maxMsgSize;
    try {
        const std::size_t waiting = openOwnQueue();
        _logger->debug("There are %d messages in the queue.", static_cast<int>(waiting));
        // Only what waited before, never delivered: frames that arrive
        // meanwhile stay.
        drainLeftovers(waiting);
        return true;
    } catch (const std::exception& failure) {
        _logger->error("unable to create ipc message queue: '%s'", failure.what());
        _queue.reset();
        return false;
    }
}

bool DataLink::fits(const std::string& to, std::size_t payloadSize) const {
    return kFrameOverhead + _name.size() + to.size() + payloadSize <= _maxMsgSize;
}

const std::string& DataLink::addresseeQueueName(const std::string& to) {
    // Built only when the addressee changes: the installation's prefix is
    // too long to be built without an allocation on every frame.
    // A queue's name is never empty, so an empty one says none is built yet.
    if (_addresseeQueue.empty() || to != _addressee) {
        _addressee = to;
        _addresseeQueue = queueName(to);
    }
    return _addresseeQueue;
}

bool DataLink::send(const std::string& to, const std::vector<std::uint8_t>& payload, const FrameOptions& options) {
    const std::string& name = addresseeQueueName(to);
    if (!options.silent && _logger->isWanted(common::ILogger::Level::Debug)) {
        _logger->debug("Sending msg to: %s (%s) Id: %lld Message: %s", to.c_str(), name.c_str(),
                       static_cast<long long>(options.id), maskPayload(asText(payload)).c_str());
    }
    // Handed to the caller who asked for it, logged otherwise.
    const auto failed = [&](common::ILogger::Level level, const std::string& reason) {
        if (options.failure != nullptr) {
            *options.failure = reason;
        } else if (level == common::ILogger::Level::Warning) {
            _logger->warning("%s", reason.c_str());
        } else {
            _logger->error("%s", reason.c_str());
        }
        return false;
    };
    using Level = common::ILogger::Level;
    if (payload.size() > _maxMsgSize) {
        return failed(Level::Warning, "message size (" + std::to_string(payload.size()) +
                                          ") is bigger than max message size (" + std::to_string(_maxMsgSize) + ")");
    }
    try {
        std::unique_ptr<IMessageQueue> unkept;
        std::string refusal;
        IMessageQueue* const queue = addresseeQueue(to, name, unkept, refusal);
        if (queue == nullptr) {
            return failed(Level::Error, "refusing to send to '" + to + "': " + refusal + ". Filename: " + name);
        }
        _outgoing.pack(FrameFields{_name, to, options.sync, options.id, options.toListener, options.ack, payload});
        if (_outgoing.size() > _maxMsgSize) {
            return failed(Level::Warning, "message size is (" + std::to_string(_outgoing.size()) +
                                              ") bigger than max message size (" + std::to_string(_maxMsgSize) +
                                              ") after adding metadata");
        }
        if (!queue->trySend(_outgoing.data(), _outgoing.size())) {
            return failed(Level::Error, "Something went wrong, try send failed. Filename: " + name);
        }
        return true;
    } catch (const std::exception& failure) {
        // Opened anew on the next frame, as a queue whose lock stays held is
        // made anew by its owner.
        forgetPeer(to);
        return failed(Level::Error,
                      "unable to send message, error: '" + std::string(failure.what()) + "'! Filename: " + name);
    }
}

IMessageQueue* DataLink::addresseeQueue(const std::string& to, const std::string& name,
                                       std::unique_ptr<IMessageQueue>& unkept, std::string& refusal) {
    // Only a queue of the installation's own processes: another user could
    // have made one under the name to read what comes.
    bool watched = false;
    const auto access = addresseeAccess(to, name, watched);
    if (access) {
        refusal = QueueSharing::process().refusal(*access);
        if (!refusal.empty()) {
            forgetPeer(to);
            return nullptr;
        }
    }
    return &peerQueue(to, name, access, watched, unkept);
}

std::optional<std::size_t> DataLink::room(const std::string& to) {
    try {
        std::unique_ptr<IMessageQueue> unkept;
        std::string refusal;
        IMessageQueue* const queue = addresseeQueue(to, addresseeQueueName(to), unkept, refusal);
        if (queue == nullptr) {
            return std::nullopt;
        }
        const std::size_t capacity = queue->capacity();
        const std::size_t waiting = queue->count();
        return waiting < capacity ? capacity - waiting : 0;
    } catch (const std::exception&) {
        // The send that follows tells why.
        forgetPeer(to);
        return std::nullopt;
    }
}

IMessageQueue& DataLink::peerQueue(const std::string& to, const std::string& name,
                                   const std::optional<macos::SharedObjectAccess>& access, bool watched,
                                   std::unique_ptr<IMessageQueue>& unkept) {
    // Kept open between frames: opening maps the queue and looks it over,
    // which costs far more than the frame. The kept queue serves only while
    // the name still leads to the same object, and the name is looked at
    // again on the first frame after that object changed: a peer that made
    // its queue anew is found on the next frame, and one that removed it
    // fails the send as before.
    const auto kept = std::find_if(_peers.begin(), _peers.end(),
                                   [&](const PeerQueue& peer) { return peer.address == to; });
    if (kept != _peers.end()) {
        if (access && kept->access.identity == access->identity) {
            kept->access = *access;
            kept->current = watched;
            kept->lastUse = ++_peerUses;
            return *kept->queue;
        }
        _peers.erase(kept);
    }
    auto queue = _queues->open(name);
    if (!access || isStopped()) {
        // Not known to be the object looked at, or nothing may be kept.
        if (_peerWatch) {
            _peerWatch->remove(name);
        }
        unkept = std::move(queue);
        return *unkept;
    }
    if (_peers.size() >= kKeptPeerQueues) {
        const auto oldest = std::min_element(_peers.begin(), _peers.end(), [](const PeerQueue& a, const PeerQueue& b) {
            return a.lastUse < b.lastUse;
        });
        _peerWatch->remove(oldest->name);
        _peers.erase(oldest);
    }
    _peers.push_back(PeerQueue{to, name, *access, watched, std::move(queue), ++_peerUses});
    return *_peers.back().queue;
}

std::optional<macos::SharedObjectAccess> DataLink::addresseeAccess(const std::string& to, const std::string& name,
                                                                   bool& watched) {
    watched = false;
    if (isStopped()) {
        return _queues->access(name);
    }
    // Looking at the watch costs less than reading a queue's access, which
    // every frame needs.
    if (!_peerWatch) {
        _peerWatch = _queues->watch();
    }
    if (_peerWatch->changed()) {
        for (PeerQueue& peer : _peers) {
            peer.current = false;
        }
    }
    const auto kept = std::find_if(_peers.begin(), _peers.end(),
                                   [&](const PeerQueue& peer) { return peer.address == to && peer.current; });
    if (kept != _peers.end()) {
        watched = true;
        return kept->access;
    }
    // Watched before it is read, so nothing that changes it after the read
    // goes unseen.
    watched = _peerWatch->add(name);
    return _queues->access(name);
}

void DataLink::releasePeers() {
    _peers.clear();
    _peerWatch.reset();
}

void DataLink::forgetPeer(const std::string& to) {
    _peers.erase(std::remove_if(_peers.begin(), _peers.end(), [&](const PeerQueue& peer) { return peer.address == to; }),
                 _peers.end());
    if (_peerWatch) {
        _peerWatch->remove(queueName(to));
    }
}

std::size_t DataLink::waiting() {
    if (!_queue) {
        return 0;
    }
    try {
        return _queue->count() + (_abandoned ? 1 : 0);
    } catch (const std::exception& failure) {
        _logger->error("unable to count the messages in the queue: '%s'", failure.what());
        recoverStuckQueue(failure);
        // The old queue is read once more.
        return _abandoned ? 1 : 0;
    }
}

void DataLink::recoverStuckQueue(const std::exception& failure) {
    if (!isStuckLock(failure)) {
        return;
    }
    try {
        recreateOwnQueue();
    } catch (const std::exception& again) {
        _logger->error("unable to create ipc message queue: '%s'", again.what());
        _queue.reset();
    }
}

std::optional<std::size_t> DataLink::takeAbandonedMessage() {
    // A few seconds of polls without a frame: nobody writes into it any more.
    constexpr int kIdleReads = 30;
    try {
        std::size_t received = 0;
        if (_abandoned->tryReceive(_buffer.data(), _buffer.size(), received)) {
            _abandonedIdleReads = 0;
            if (received > 0) {
                return received;
            }
        } else if (++_abandonedIdleReads >= kIdleReads) {
            _abandoned.reset();
        }
    } catch (const std::exception& failure) {
        _logger->warning("ipc message queue '%s' left behind stays locked; what waits in it is lost: '%s'",
                         queueName(_name).c_str(), failure.what());
        _abandoned.reset();
    }
    return std::nullopt;
}

std::optional<std::size_t> DataLink::takeMessage() {
    if (!_queue) {
        _logger->error("MessageQueue is not initialed");
        return std::nullopt;
    }
    try {
        _buffer.resize(_maxMsgSize);
        std::size_t received = 0;
        if (!_queue->tryReceive(_buffer.data(), _buffer.size(), received)) {
            return _abandoned ? takeAbandonedMessage() : std::nullopt;
        }
        if (received == 0) {
            // Nothing is unpacked yet: no sender, no id.
            _logger->warning("Empty message received from '%s' with %d id.", "", 0);
            return std::nullopt;
        }
        return received;
    } catch (const std::exception& failure) {
        _logger->error("unable to receive message: '%s'", failure.what());
        recoverStuckQueue(failure);
        return std::nullopt;
    }
}

std::optional<Frame> DataLink::receive() {
    const std::optional<std::size_t> received = takeMessage();
    if (!received) {
        return std::nullopt;
    }
    UnpackedFrame unpacked = unpackFrame(_buffer.data(), *received, *_logger);
    Frame& frame = unpacked.frame;
    if (frame.to != _name) {
        _logger->warning("message addressee ('%s') different then destination ('%s')", frame.to.c_str(), _name.c_str());
        return std::nullopt;
    }
    if (frame.payload.empty()) {
        _logger->warning("Buffer is empty in message");
        return std::nullopt;
    }
    return std::move(frame);
}

}  // namespace interprocess
