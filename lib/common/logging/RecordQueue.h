#pragma once

#include "common/logging/ILoggerSink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace common {

// The queue between the producers and the writer. Producers push with one
// atomic compare-and-swap and never wait for each other or for the writer;
// the writer takes everything queued at once and walks it in push order, so
// each thread's records keep their order. A push can be bounded by how many
// records wait already.
class RecordQueue {
    struct Node {
        ILoggerSink::Record record;
        Node* next;
    };

public:
    // What one takeAll() got, oldest first; frees the records when it goes.
    class Batch {
    public:
        Batch() = default;
        explicit Batch(Node* first) : _first(first) {}
        Batch(Batch&& other) noexcept : _first(other._first) { other._first = nullptr; }
        Batch& operator=(Batch&&) = delete;
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch();

        bool empty() const { return _first == nullptr; }
        template <typename Visit>
        void forEach(Visit visit) const {
            for (const Node* node = _first; node != nullptr; node = node->next) {
                visit(node->record);
            }
        }

    private:
        Node* _first = nullptr;
    };

    RecordQueue() = default;
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;
    ~RecordQueue();

    // False, and the record is not queued, when `limit` records or more are
    // waiting already.
    bool push(ILoggerSink::Record&& record, std::size_t limit = SIZE_MAX);
    Batch takeAll();

private:
    // Newest first; takeAll reverses.
    std::atomic<Node*> _newest{nullptr};
    // Counted before a record is linked in and after it is taken out, so it
    // is never below the number of records in the list.
    std::atomic<std::size_t> _waiting{0};
};

}  // namespace common
