#include "common/logging/RecordQueue.h"

#include <utility>

namespace common {

RecordQueue::Batch::~Batch() {
    while (_first != nullptr) {
        Node* next = _first->next;
        delete _first;
        _first = next;
    }
}

RecordQueue::~RecordQueue() { Batch discarded = takeAll(); }

bool RecordQueue::push(ILoggerSink::Record&& record, std::size_t limit) {
    if (_waiting.fetch_add(1, std::memory_order_relaxed) >= limit) {
        _waiting.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    Node* node = new Node{std::move(record), _newest.load(std::memory_order_relaxed)};
    while (!_newest.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return true;
}

RecordQueue::Batch RecordQueue::takeAll() {
    Node* newest = _newest.exchange(nullptr, std::memory_order_acquire);
    Node* oldest = nullptr;
    std::size_t taken = 0;
    while (newest != nullptr) {
        Node* next = newest->next;
        newest->next = oldest;
        oldest = newest;
        newest = next;
        ++taken;
    }
    _waiting.fetch_sub(taken, std::memory_order_relaxed);
    return Batch(oldest);
}

}  // namespace common
