#include "common/logging/RecordQueue.h"

#include <utility>

namespace common {

namespace {

// How many records are kept in existence at most once the writer is done
// with them (queued, in use or waiting to be handed out again), and the
// longest message whose room a record keeps: beyond either, the writer frees
// the record. Enough for a few busy threads and the writer's batch at once.
constexpr std::size_t kRecycledRecords = 4096;
constexpr std::size_t kRecycledMessageRoom = 1024;

// Asks for the cache line of `address` in a state it can be written in. A
// plain prefetch only fetches a copy to read, and the first store then waits
// for the other core to give the line up anyway.
inline void prefetchLineForWriting(const void* address) {
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

}  // namespace

// The records given back, shared by every queue and thread: the writer
// prepends what it is done with, a producer takes the whole list at once
// into a cache of its own thread, so no node is ever taken out of the shared
// list one by one (and none can be taken twice).
struct RecycledRecords {
    using Node = RecordQueue::Node;

    static std::atomic<Node*> shared;
    // Records made and not freed yet. Only making and freeing one changes
    // it, so handing records out and back costs no shared count.
    static std::atomic<std::size_t> made;

    // The calling thread's records (a plain pointer, so that a record made
    // while the thread's objects are destroyed finds it still), and the
    // object that gives what is left back to the shared list when the thread
    // ends; after that the thread keeps no cache.
    static thread_local Node* cached;
    static thread_local bool cacheGone;
    struct CacheReturn {
        CacheReturn() = default;
        CacheReturn(const CacheReturn&) = delete;
        CacheReturn& operator=(const CacheReturn&) = delete;
        ~CacheReturn() {
            cacheGone = true;
            giveBackAll(cached);
            cached = nullptr;
        }
    };
    static thread_local CacheReturn cacheReturn;

    static Node* take() {
        if (cached == nullptr) {
            if (cacheGone || shared.load(std::memory_order_relaxed) == nullptr) {
                return makeNode();
            }
            cached = shared.exchange(nullptr, std::memory_order_acquire);
            if (cached == nullptr) {
                return makeNode();
            }
            // Registers the return of the cache at the thread's end.
            static_cast<void>(&cacheReturn);
        }
        Node* node = cached;
        cached = node->next;
        node->next = nullptr;
        // The writer read these records last, on its own core: fetching the
        // next ones now, while this one is filled, keeps the producer from
        // waiting for them on its next calls. The next record came with the
        // call before, so its message room and successor can be looked up.
        if (cached != nullptr) {
            prefetchLineForWriting(cached->record._message.data());
            prefetchForWriting(cached->next);
        }
        return node;
    }

    static Node* makeNode() {
        made.fetch_add(1, std::memory_order_relaxed);
        return new Node();
    }

    static void prefetchForWriting(const Node* node) {
        if (node == nullptr) {
            return;
        }
        constexpr std::size_t kLine = 64;
        const char* const bytes = reinterpret_cast<const char*>(node);
        for (std::size_t offset = 0; offset < sizeof(Node); offset += kLine) {
            prefetchLineForWriting(bytes + offset);
        }
        prefetchLineForWriting(bytes + sizeof(Node) - 1);
    }

    // Empties the metric of a record to be handed out again, without writing
    // to a metric that is empty already: most records carry none, and a
    // record the writer only read moves to the producer's core more cheaply.
    static void clearMetric(Node* node) {
        metrics::Record& metric = node->record._metric;
        if (!metric.tag.empty()) {
            metric.tag.clear();
        }
        if (!metric.values.empty()) {
            metric.values.clear();
        }
    }

    // Takes back a record that was not pushed.
    static void keep(Node* node) {
        clearMetric(node);
        if (cacheGone) {
            node->next = nullptr;
            giveBackAll(node);
            return;
        }
        static_cast<void>(&cacheReturn);
        node->next = cached;
        cached = node;
    }

    static void giveBackAll(Node* first) {
        if (first == nullptr) {
            return;
        }
        Node* last = first;
        while (last->next != nullptr) {
            last = last->next;
        }
        giveBack(first, last);
    }

    static void giveBack(Node* first, Node* last) {
        last->next = shared.load(std::memory_order_relaxed);
        while (!shared.compare_exchange_weak(last->next, first, std::memory_order_release,
                                             std::memory_order_relaxed)) {
        }
    }

    // Frees a list of records done with, or gives back those it may keep.
    static void recycle(Node* first) {
        Node* keptFirst = nullptr;
        Node* keptLast = nullptr;
        std::size_t existing = made.load(std::memory_order_relaxed);
        std::size_t freed = 0;
        while (first != nullptr) {
            Node* node = first;
            first = node->next;
            if (existing - freed <= kRecycledRecords && node->record._message.capacity() <= kRecycledMessageRoom) {
                clearMetric(node);
                node->next = keptFirst;
                keptFirst = node;
                keptLast = keptLast != nullptr ? keptLast : node;
            } else {
                delete node;
                ++freed;
            }
        }
        if (freed > 0) {
            made.fetch_sub(freed, std::memory_order_relaxed);
        }
        if (keptFirst != nullptr) {
            giveBack(keptFirst, keptLast);
        }
    }
};

std::atomic<RecordQueue::Node*> RecycledRecords::shared{nullptr};
std::atomic<std::size_t> RecycledRecords::made{0};
thread_local RecordQueue::Node* RecycledRecords::cached = nullptr;
thread_local bool RecycledRecords::cacheGone = false;
thread_local RecycledRecords::CacheReturn RecycledRecords::cacheReturn;

RecordQueue::Entry::Entry() : _node(RecycledRecords::take()) {}

RecordQueue::Entry::~Entry() {
    if (_node != nullptr) {
        RecycledRecords::keep(_node);
    }
}

RecordQueue::Batch::~Batch() { RecycledRecords::recycle(_first); }

RecordQueue::~RecordQueue() { Batch discarded = takeAll(); }

std::size_t RecordQueue::push(Entry&& entry, std::size_t limit) {
    // Sequentially consistent, so that a producer that then finds the writer
    // awake knows the writer will see this count before it sleeps.
    const std::size_t before = _waiting.fetch_add(1);
    if (before >= limit) {
        _waiting.fetch_sub(1, std::memory_order_relaxed);
        return 0;
    }
    Node* node = entry._node;
    entry._node = nullptr;
    node->next = _newest.load(std::memory_order_relaxed);
    while (!_newest.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return before + 1;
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
