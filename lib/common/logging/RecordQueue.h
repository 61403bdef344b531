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
//
// The records the writer is done with are given back (up to a bound, and
// none that held a long message) and handed out again to the producers, so
// that a record of the usual size is made without allocating: its texts keep
// the room they had.
class RecordQueue {
    friend struct RecycledRecords;

    struct Node {
        ILoggerSink::Record record;
        Node* next = nullptr;
    };

public:
    // A record to fill and push, recycled when one is at hand: its fields
    // hold an earlier record's values (its metric is empty), so the producer
    // assigns every field. Given back when it is not pushed.
    class Entry {
    public:
        Entry();
        Entry(Entry&& other) noexcept : _node(other._node) { other._node = nullptr; }
        Entry& operator=(Entry&&) = delete;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        ILoggerSink::Record& record() { return _node->record; }

    private:
        friend class RecordQueue;
        Node* _node;
    };

    // What one takeAll() got, oldest first; gives the records back when it goes.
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

    // How many records wait with this one; 0, and the record is not queued,
    // when `limit` records or more are waiting already.
    std::size_t push(Entry&& entry, std::size_t limit = SIZE_MAX);
    Batch takeAll();
    // Never below the number of records takeAll() would get now.
    std::size_t waiting() const { return _waiting.load(); }

private:
    // Newest first; takeAll reverses.
    std::atomic<Node*> _newest{nullptr};
    // Counted before a record is linked in and after it is taken out, so it
    // is never below the number of records in the list.
    std::atomic<std::size_t> _waiting{0};
};

}  // namespace common
