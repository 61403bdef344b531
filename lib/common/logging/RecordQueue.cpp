#include "common/logging/RecordQueue.h"

#include <algorithm>
#include <utility>

namespace common {

namespace {

// How many records wait to be handed out again at most, and the longest
// message whose room a record keeps: beyond either, the record is freed.
constexpr std::size_t kRecycledRecords = 1024;
constexpr std::size_t kRecycledMessageRoom = 1024;

}  // namespace

// The records given back, shared by every queue and thread: the writer
// prepends what it is done with, a producer takes the whole list at once
// into a cache of its own thread, so no node is ever taken out of the shared
// list one by one (and none can be taken twice).
struct RecycledRecords {
    using Node = RecordQueue::Node;

    static std::atomic<Node*> shared;
    // Records given back and not handed out yet, shared or in a cache.
    static std::atomic<std::size_t> count;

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
                return new Node();
            }
            cached = shared.exchange(nullptr, std::memory_order_acquire);
            if (cached == nullptr) {
                return new Node();
            }
            // Registers the return of the cache at the thread's end.
            static_cast<void>(&cacheReturn);
        }
        Node* node = cached;
        cached = node->next;
        node->next = nullptr;
        count.fetch_sub(1, std::memory_order_relaxed);
        return node;
    }

    // Takes back a record that was not pushed.
    static void keep(Node* node) {
        node->record._metric.tag.clear();
        node->record._metric.values.clear();
        count.fetch_add(1, std::memory_order_relaxed);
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
        std::size_t kept = 0;
        const std::size_t room = kRecycledRecords - std::min(kRecycledRecords, count.load(std::memory_order_relaxed));
        while (first != nullptr) {
            Node* node = first;
            first = node->next;
            if (kept < room && node->record._message.capacity() <= kRecycledMessageRoom) {
                node->record._metric.tag.clear();
                node->record._metric.values.clear();
                node->next = keptFirst;
                keptFirst = node;
                keptLast = keptLast != nullptr ? keptLast : node;
                ++kept;
            } else {
                delete node;
            }
        }
        if (keptFirst != nullptr) {
            count.fetch_add(kept, std::memory_order_relaxed);
            giveBack(keptFirst, keptLast);
        }
    }
};

std::atomic<RecordQueue::Node*> RecycledRecords::shared{nullptr};
std::atomic<std::size_t> RecycledRecords::count{0};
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

bool RecordQueue::push(Entry&& entry, std::size_t limit) {
    if (_waiting.fetch_add(1, std::memory_order_relaxed) >= limit) {
        _waiting.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    Node* node = entry._node;
    entry._node = nullptr;
    node->next = _newest.load(std::memory_order_relaxed);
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
