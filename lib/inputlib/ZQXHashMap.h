#pragma once

// The in-house chained hash map: a fixed number of buckets (it never
// rehashes), entries taken from pooled blocks (the first a quarter of the
// bucket count, each further one twice the one before), erasure that only
// marks an entry, and reuse of the first erased entry of a chain at the next
// insertion into it. Entries go back to the pool only through clear().

#include "inputlib/ZQXMemHeap.h"

#include <cstdint>
#include <new>
#include <type_traits>

template <typename Key, typename Enable = void>
struct TZQXHash;

// A pointer hashes to its address without the alignment bits.
template <typename T>
struct TZQXHash<T*> {
    std::uint64_t operator()(T* key) const { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key) >> 3); }
};

// An unsigned integer hashes to itself.
template <typename Key>
struct TZQXHash<Key, typename std::enable_if<std::is_integral<Key>::value && std::is_unsigned<Key>::value>::type> {
    std::uint64_t operator()(Key key) const { return static_cast<std::uint64_t>(key); }
};

template <typename Key>
struct TZQXEqualTo {
    bool operator()(const Key& a, const Key& b) const { return a == b; }
};

template <typename Key, typename Value, typename Hash = TZQXHash<Key>, typename Equal = TZQXEqualTo<Key>,
          typename Heap = CZQXMemHeap>
class TZQXHashMap {
public:
    struct HashMapEntry {
        Key first;
        Value second;
        std::uint8_t erased;
        HashMapEntry* next;
        HashMapEntry* previous;
        std::uint64_t bucket;
    };

    class iterator {
    public:
        iterator() = default;
        HashMapEntry& operator*() const { return *_entry; }
        HashMapEntry* operator->() const { return _entry; }
        iterator& operator++() {
            _entry = _map->NextEntry(_entry);
            return *this;
        }
        bool operator==(const iterator& other) const { return _entry == other._entry; }
        bool operator!=(const iterator& other) const { return _entry != other._entry; }

    private:
        friend class TZQXHashMap;
        iterator(const TZQXHashMap* map, HashMapEntry* entry) : _map(map), _entry(entry) {}
        const TZQXHashMap* _map = nullptr;
        HashMapEntry* _entry = nullptr;
    };

    explicit TZQXHashMap(const Value& defaultValue = Value(), std::uint64_t bucketCount = 101, Hash hash = Hash(),
                         Equal equal = Equal())
        : _bucketCount(bucketCount == 0 ? 1 : bucketCount),
          _defaultValue(defaultValue),
          _hash(hash),
          _equal(equal) {
        _buckets = static_cast<HashMapEntry**>(Heap::Alloc(_bucketCount * sizeof(HashMapEntry*)));
        for (std::uint64_t i = 0; _buckets != nullptr && i < _bucketCount; ++i) {
            _buckets[i] = nullptr;
        }
    }

    TZQXHashMap(const TZQXHashMap& other) : TZQXHashMap(other._defaultValue, other._bucketCount, other._hash, other._equal) {
        CopyEntries(other);
    }

    TZQXHashMap& operator=(const TZQXHashMap& other) {
        if (this != &other) {
            clear();
            CopyEntries(other);
        }
        return *this;
    }

    ~TZQXHashMap() {
        clear();
        Heap::Free(_buckets);
    }

    // The value for the key, inserted with the default value when absent.
    // When no entry can be had, a scratch value stands in and nothing is
    // inserted.
    Value& operator[](const Key& key) {
        HashMapEntry* entry = Insert(key);
        if (entry == nullptr) {
            _scratch = _defaultValue;
            return _scratch;
        }
        return entry->second;
    }

    iterator find(const Key& key) const {
        if (_buckets == nullptr) {
            return end();
        }
        for (HashMapEntry* e = _buckets[BucketOf(key)]; e != nullptr; e = e->next) {
            if (!e->erased && _equal(e->first, key)) {
                return iterator(this, e);
            }
        }
        return end();
    }

    // Marks the entry erased; answers the next live entry.
    iterator erase(iterator position) {
        HashMapEntry* entry = position._entry;
        if (entry == nullptr || entry->erased) {
            return end();
        }
        entry->erased = 1;
        ++_erasedCount;
        return iterator(this, NextEntry(entry));
    }

    iterator begin() const { return iterator(this, FirstLiveFrom(0)); }
    iterator end() const { return iterator(this, nullptr); }

    // Destroys every entry, frees the pool and empties the buckets.
    void clear() {
        // Every entry taken from the pool sits in a chain, live or erased.
        for (std::uint64_t i = 0; _buckets != nullptr && i < _bucketCount; ++i) {
            for (HashMapEntry* e = _buckets[i]; e != nullptr;) {
                HashMapEntry* next = e->next;
                e->~HashMapEntry();
                e = next;
            }
            _buckets[i] = nullptr;
        }
        while (_blocks != nullptr) {
            Block* block = _blocks;
            _blocks = block->next;
            Heap::Free(block);
        }
        _free = nullptr;
        _erasedCount = 0;
        _entryCount = 0;
        _lastBlockCount = 0;
    }

    std::uint64_t BucketCount() const { return _bucketCount; }
    std::uint64_t ErasedCount() const { return _erasedCount; }
    // Entries taken from the pool, live and erased.
    std::uint64_t EntryCount() const { return _entryCount; }
    std::uint64_t LiveCount() const { return _entryCount - _erasedCount; }
    // Entries in all pool blocks, taken or free.
    std::uint64_t PoolCapacity() const {
        std::uint64_t total = 0;
        for (const Block* b = _blocks; b != nullptr; b = b->next) {
            total += b->count;
        }
        return total;
    }

    // The live entry after the given one: its chain, then the following
    // buckets.
    HashMapEntry* NextEntry(HashMapEntry* entry) const {
        if (entry == nullptr) {
            return nullptr;
        }
        for (HashMapEntry* e = entry->next; e != nullptr; e = e->next) {
            if (!e->erased) {
                return e;
            }
        }
        return FirstLiveFrom(entry->bucket + 1);
    }

private:
    struct Block {
        HashMapEntry* entries;
        Block* next;
        std::uint64_t count;
    };
    // A pool entry not yet taken: raw storage that holds only the link.
    struct FreeEntry {
        FreeEntry* next;
    };

    std::uint64_t BucketOf(const Key& key) const { return _hash(key) % _bucketCount; }

    HashMapEntry* FirstLiveFrom(std::uint64_t bucket) const {
        for (; _buckets != nullptr && bucket < _bucketCount; ++bucket) {
            for (HashMapEntry* e = _buckets[bucket]; e != nullptr; e = e->next) {
                if (!e->erased) {
                    return e;
                }
            }
        }
        return nullptr;
    }

    HashMapEntry* Insert(const Key& key) {
        if (_buckets == nullptr) {
            return nullptr;
        }
        const std::uint64_t bucket = BucketOf(key);
        HashMapEntry* firstErased = nullptr;
        HashMapEntry* last = nullptr;
        for (HashMapEntry* e = _buckets[bucket]; e != nullptr; e = e->next) {
            if (!e->erased && _equal(e->first, key)) {
                return e;
            }
            if (e->erased && firstErased == nullptr) {
                firstErased = e;
            }
            last = e;
        }
        if (firstErased != nullptr) {
            // Reused in place: its links and bucket stay.
            firstErased->first = key;
            firstErased->second = _defaultValue;
            firstErased->erased = 0;
            --_erasedCount;
            return firstErased;
        }
        HashMapEntry* entry = TakeFromPool(key);
        if (entry == nullptr) {
            return nullptr;
        }
        entry->previous = last;
        entry->bucket = bucket;
        if (last == nullptr) {
            _buckets[bucket] = entry;
        } else {
            last->next = entry;
        }
        return entry;
    }

    HashMapEntry* TakeFromPool(const Key& key) {
        if (_free == nullptr && !AddBlock()) {
            return nullptr;
        }
        FreeEntry* taken = _free;
        _free = taken->next;
        taken->~FreeEntry();
        auto* entry = new (static_cast<void*>(taken)) HashMapEntry{key, _defaultValue, 0, nullptr, nullptr, 0};
        ++_entryCount;
        return entry;
    }

    bool AddBlock() {
        std::uint64_t count = _lastBlockCount == 0 ? _bucketCount / 4 : _lastBlockCount * 2;
        // A map of fewer than four buckets still gets entries.
        if (count == 0) {
            count = 1;
        }
        // One allocation: the block and then its entries.
        constexpr std::uint64_t entriesAt =
            (sizeof(Block) + alignof(HashMapEntry) - 1) / alignof(HashMapEntry) * alignof(HashMapEntry);
        if (count > ((std::uint64_t{1} << 56) - entriesAt) / sizeof(HashMapEntry)) {
            return false;
        }
        auto* raw = static_cast<unsigned char*>(Heap::Alloc(entriesAt + count * sizeof(HashMapEntry)));
        if (raw == nullptr) {
            return false;
        }
        auto* block = new (raw) Block{reinterpret_cast<HashMapEntry*>(raw + entriesAt), _blocks, count};
        _blocks = block;
        _lastBlockCount = count;
        // All entries go on the free list in array order, ahead of any
        // entries already free.
        FreeEntry* head = _free;
        for (std::uint64_t i = count; i > 0; --i) {
            head = new (static_cast<void*>(&block->entries[i - 1])) FreeEntry{head};
        }
        _free = head;
        return true;
    }

    void CopyEntries(const TZQXHashMap& other) {
        for (iterator it = other.begin(); it != other.end(); ++it) {
            (*this)[it->first] = it->second;
        }
    }

    std::uint64_t _bucketCount;
    std::uint64_t _erasedCount = 0;
    std::uint64_t _entryCount = 0;
    Value _defaultValue;
    HashMapEntry** _buckets = nullptr;
    FreeEntry* _free = nullptr;
    Block* _blocks = nullptr;
    std::uint64_t _lastBlockCount = 0;
    Value _scratch{};
    Hash _hash;
    Equal _equal;
};
