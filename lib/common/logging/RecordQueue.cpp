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

void RecordQueue::push(ILoggerSink::Record&& record) {
    Node* node = new Node{std::move(record), _newest.load(std::memory_order_relaxed)};
    while (!_newest.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

RecordQueue::Batch RecordQueue::takeAll() {
    Node* newest = _newest.exchange(nullptr, std::memory_order_acquire);
    Node* oldest = nullptr;
    while (newest != nullptr) {
        Node* next = newest->next;
        newest->next = oldest;
        oldest = newest;
        newest = next;
    }
    return Batch(oldest);
}

}  // namespace common
