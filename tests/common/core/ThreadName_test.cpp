/*
 * Runs SetThreadName on a fresh thread and compares two copies of the name: the one the system
 * reports, which is cut to fit, and detail::thread_name, which keeps the full text.
 */
#include "common/core/ThreadName.h"

#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <pthread.h>

#include <thread>

namespace core {
namespace {

std::string systemName() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(ThreadName, NamesTheCallingThreadAndCutsLongNames) {
    testsupport::LogCapture capture;
    std::string handle;
    std::thread([&handle] {
        char text[32];
        // Built inside the thread, because pthread_self() names its caller; the log line checked
        // at the end must hold this same %p text.
        std::snprintf(text, sizeof(text), "%p", reinterpret_cast<void*>(pthread_self()));
        handle = text;
        EXPECT_EQ(detail::thread_name, "");
        SetThreadName("Writer");
        EXPECT_EQ(systemName(), "Writer");
        EXPECT_EQ(detail::thread_name, "Writer");

        SetThreadName("AsyncNetworkServiceThread");
        // Cut to 15 bytes: "AsyncNetwork" takes 12 and "Ser" the other three.
        EXPECT_EQ(systemName(), "AsyncNetworkSer");
        EXPECT_EQ(detail::thread_name, "AsyncNetworkServiceThread");

        // 14 ASCII bytes and a two-byte character: the character is not split.
        SetThreadName("ABCDEFGHIJKLMN\xc3\xa9");
        EXPECT_EQ(systemName(), "ABCDEFGHIJKLMN");
    }).join();
    capture.stop();
    const auto messages = capture.sink().messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Thread " + handle + " has the name 'Writer'");
}

}  // namespace
}  // namespace core
