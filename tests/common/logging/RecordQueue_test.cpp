/*
 * Checks the counting of RecordQueue: push returns how many records wait, including the new one,
 * or 0 when the limit is reached, and takeAll hands them over in push order and leaves the queue
 * empty. Two helpers reduce records to their message text, so that order and content can be
 * compared as plain vectors.
 */
#include "common/logging/RecordQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using common::RecordQueue;

std::size_t pushMessage(RecordQueue& queue, const std::string& message, std::size_t limit = SIZE_MAX) {
    RecordQueue::Entry entry;
    entry.record()._message = message;
    return queue.push(std::move(entry), limit);
}

std::vector<std::string> takeMessages(RecordQueue& queue) {
    std::vector<std::string> messages;
    queue.takeAll().forEach([&messages](const common::ILoggerSink::Record& record) {
        messages.push_back(record._message);
    });
    return messages;
}

// The writer is woken on the count a push reports, so the count must follow
// every push, refusal and take exactly.
TEST(RecordQueue, PushTellsHowManyWaitAndRefusesAtTheLimit) {
    RecordQueue queue;
    EXPECT_EQ(pushMessage(queue, "a", 3), 1u);
    EXPECT_EQ(pushMessage(queue, "b", 3), 2u);
    EXPECT_EQ(pushMessage(queue, "c", 3), 3u);
    // A successful push reports at least 1, so 0 can only mean refusal. The refused record must
    // not show up in the take below.
    EXPECT_EQ(pushMessage(queue, "refused", 3), 0u);
    EXPECT_EQ(queue.waiting(), 3u);

    EXPECT_EQ(takeMessages(queue), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_TRUE(takeMessages(queue).empty());

    // After a take the count starts again at 1 instead of going on from 3.
    EXPECT_EQ(pushMessage(queue, "d"), 1u);
    EXPECT_EQ(pushMessage(queue, "e"), 2u);
    EXPECT_EQ(takeMessages(queue), (std::vector<std::string>{"d", "e"}));
}

}  // namespace
