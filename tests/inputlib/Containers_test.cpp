// The in-house vector and hash map: growth, insertion and erasure, the pool
// blocks and the reuse of erased entries.
#include "inputlib/FailingHeap.h"
#include "inputlib/ZQXHashMap.h"
#include "inputlib/ZQXVector.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using testsupport::FailingHeap;
using testsupport::OutOfMemory;

template <typename Vector>
std::vector<int> contents(const Vector& v) {
    return std::vector<int>(v.begin(), v.end());
}

TEST(InHouseVector, GrowsFromSixteenByDoubling) {
    TZQXVector<int> v;
    EXPECT_EQ(v.begin(), nullptr);
    v.push_back(0);
    EXPECT_EQ(v.capacity(), 16u);
    for (int i = 1; i < 16; ++i) {
        v.push_back(i);
    }
    EXPECT_EQ(v.capacity(), 16u);
    v.push_back(16);
    EXPECT_EQ(v.capacity(), 32u);
    // An element of its own pushed while the array moves.
    v.reserve(32);
    for (int i = 17; i < 32; ++i) {
        v.push_back(i);
    }
    v.push_back(v[0]);
    EXPECT_EQ(v.size(), 33u);
    EXPECT_EQ(v[32], 0);
    // A first array is sized to the request; from 32768 on the steps are
    // 65536.
    TZQXVector<char> big;
    big.reserve(32768);
    EXPECT_EQ(big.capacity(), 32768u + 16);
    big.reserve(40000);
    EXPECT_EQ(big.capacity(), 65536u);
    big.reserve(70000);
    EXPECT_EQ(big.capacity(), 131072u);

    // However large the first request, it is rounded to the granule; a
    // request past what can be held is refused whole.
    struct First {
        std::uint64_t request;
        std::uint64_t capacity;
    };
    for (const First& first : {First{65535, 65536}, First{65536, 65552}, First{100000, 100016}}) {
        TZQXVector<char> fresh;
        EXPECT_TRUE(fresh.reserve(first.request));
        EXPECT_EQ(fresh.capacity(), first.capacity) << first.request;
    }
    TZQXVector<int> refused;
    refused.push_back(1);
    EXPECT_FALSE(refused.reserve(~std::uint64_t{0}));
    EXPECT_FALSE(refused.insert(refused.begin(), ~std::uint64_t{0} - 1, 2));
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.capacity(), 16u);
}

TEST(InHouseVector, InsertAndEraseCloseTheGaps) {
    TZQXVector<int> v;
    for (int i = 0; i < 5; ++i) {
        v.push_back(i);
    }
    EXPECT_TRUE(v.insert(v.begin() + 2, 9));
    EXPECT_TRUE(v.insert(v.end(), 2, 7));
    EXPECT_TRUE(v.insert(v.begin(), 2, 8));
    EXPECT_EQ(contents(v), (std::vector<int>{8, 8, 0, 1, 9, 2, 3, 4, 7, 7}));
    // Outside the array nothing happens.
    EXPECT_FALSE(v.insert(v.end() + 1, 5));
    int* at = v.erase(v.begin() + 4);
    EXPECT_EQ(at, v.begin() + 4);
    EXPECT_EQ(*at, 2);
    EXPECT_EQ(v.erase(v.end()), v.end());
    at = v.erase(v.begin(), v.begin() + 2);
    EXPECT_EQ(*at, 0);
    EXPECT_EQ(contents(v), (std::vector<int>{0, 1, 2, 3, 4, 7, 7}));
    // A reversed or foreign range removes nothing.
    v.erase(v.begin() + 3, v.begin() + 1);
    int outside[2];
    v.erase(outside, outside + 2);
    EXPECT_EQ(v.size(), 7u);
    v.erase(v.begin() + 5, v.end());
    EXPECT_EQ(contents(v), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(InHouseVector, MoveOfOverlappingRuns) {
    int forward[] = {0, 1, 2, 3, 4, 5, 6, 7};
    TZQXVector<int>::_move(forward + 2, forward, 5);
    EXPECT_EQ(std::vector<int>(forward, forward + 8), (std::vector<int>{0, 1, 0, 1, 2, 3, 4, 7}));
    int backward[] = {0, 1, 2, 3, 4, 5, 6, 7};
    TZQXVector<int>::_move(backward, backward + 3, 5);
    EXPECT_EQ(std::vector<int>(backward, backward + 8), (std::vector<int>{3, 4, 5, 6, 7, 5, 6, 7}));
}

TEST(InHouseVector, FailedGrowthAddsNothing) {
    TZQXVector<int, FailingHeap> v;
    for (int i = 0; i < 16; ++i) {
        v.push_back(i);
    }
    OutOfMemory noMemory;
    EXPECT_FALSE(v.push_back(16));
    EXPECT_FALSE(v.insert(v.begin(), 99));
    EXPECT_EQ(v.size(), 16u);
    EXPECT_EQ(v[0], 0);
}

using Map = TZQXHashMap<unsigned int, int>;

TEST(InHouseHashMap, PoolBlocksOfAQuarterThenDoubling) {
    Map map(-1, 101);
    const struct {
        unsigned keys;
        std::uint64_t pool;
    } steps[] = {{1, 25}, {25, 25}, {26, 75}, {75, 75}, {76, 175}, {176, 375}};
    unsigned inserted = 0;
    for (const auto& step : steps) {
        for (; inserted < step.keys; ++inserted) {
            map[inserted * 7] = static_cast<int>(inserted);
        }
        EXPECT_EQ(map.PoolCapacity(), step.pool) << step.keys;
        EXPECT_EQ(map.EntryCount(), step.keys);
    }
    EXPECT_EQ(map.find(7 * 100)->second, 100);
    EXPECT_EQ(map[5], -1);  // a new key gets the default value
    map.clear();
    EXPECT_EQ(map.PoolCapacity(), 0u);
    EXPECT_EQ(map.begin(), map.end());
    map[1] = 1;
    EXPECT_EQ(map.PoolCapacity(), 25u);
}

TEST(InHouseHashMap, ErasedEntriesAreMarkedAndReusedInTheirChain) {
    Map map(0, 101);
    map[3] = 30;
    map[3 + 101] = 31;  // the same bucket, later in its chain
    auto* entry = &*map.find(3);
    map.erase(map.find(3));
    EXPECT_EQ(map.ErasedCount(), 1u);
    EXPECT_EQ(map.find(3), map.end());
    // The lookup walks past the erased head to the live entry behind it.
    EXPECT_EQ(map.find(3 + 101)->second, 31);
    map[3] = 32;
    EXPECT_EQ(&*map.find(3), entry);
    EXPECT_EQ(map.ErasedCount(), 0u);
    EXPECT_EQ(map.EntryCount(), 2u);
    // A different key of the same bucket takes the erased entry too.
    map.erase(map.find(3));
    map[3 + 202] = 33;
    EXPECT_EQ(&*map.find(3 + 202), entry);
    EXPECT_EQ(map.EntryCount(), 2u);
    // A key of another bucket takes a new entry.
    map.erase(map.find(3 + 202));
    map[4] = 40;
    EXPECT_EQ(map.EntryCount(), 3u);
    EXPECT_EQ(map.ErasedCount(), 1u);
}

TEST(InHouseHashMap, IterationSkipsErasedEntries) {
    Map map(0, 7);
    for (unsigned key = 0; key < 30; ++key) {
        map[key] = static_cast<int>(key);
    }
    for (auto it = map.begin(); it != map.end();) {
        it = it->first % 3 == 0 ? map.erase(it) : ++it;
    }
    std::set<unsigned> seen;
    for (auto it = map.begin(); it != map.end(); ++it) {
        EXPECT_NE(it->first % 3, 0u);
        seen.insert(it->first);
    }
    EXPECT_EQ(seen.size(), 20u);
    // A copy holds the live entries only.
    const Map copy(map);
    EXPECT_EQ(copy.EntryCount(), 20u);
    EXPECT_EQ(copy.ErasedCount(), 0u);
    EXPECT_EQ(copy.find(0), copy.end());
    Map assigned(0, 101);
    assigned[99] = 1;
    assigned = map;
    EXPECT_EQ(assigned.LiveCount(), 20u);
    EXPECT_EQ(assigned.find(99), assigned.end());
}

TEST(InHouseHashMap, PointerKeysAndMissingMemory) {
    int objects[4];
    TZQXHashMap<int*, int> byAddress(0, 101);
    for (int i = 0; i < 4; ++i) {
        byAddress[&objects[i]] = i;
    }
    EXPECT_EQ(byAddress.find(&objects[2])->second, 2);
    EXPECT_EQ(TZQXHash<int*>()(reinterpret_cast<int*>(0x1000)), 0x200u);

    TZQXHashMap<unsigned int, int, TZQXHash<unsigned int>, TZQXEqualTo<unsigned int>, FailingHeap> map(0, 101);
    OutOfMemory noMemory;
    map[1] = 5;
    EXPECT_EQ(map.find(1), map.end());
    EXPECT_EQ(map.EntryCount(), 0u);
}

}  // namespace
