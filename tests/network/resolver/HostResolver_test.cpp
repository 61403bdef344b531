/*
 * Exercises asynchronous host lookups against the machine's own resolver, with no name server
 * needed. The tests start lookups on a shared event loop, which the test thread must poll before a
 * result can arrive, and each callback fills an outcome and notes its place in the arrival order.
 * Expected addresses come from a direct system call with fixed hints, so the tests hold whatever
 * the machine's host table says. Further tests cover failure reporting, and how long a pending
 * lookup keeps its resolver alive.
 */
#include "network/resolver/HostResolver.h"

#include "network/async/EventLoopAsyncService.h"

#include "support/LogCount.h"
#include "support/RecordingSink.h"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>

#include <thread>

namespace network {
namespace {

using Level = common::ILogger::Level;

// The called flag is separate because a default error code already reads as success: without it, a
// lookup that never ended would look like one that found nothing.
struct Outcome {
    bool called = false;
    boost::system::error_code error;
    std::deque<ResolvedEndpoint> addresses;
};

class HostResolverTest : public testing::Test {
protected:
    // The callback holds references to the fixture and the outcome, so both must outlive the
    // lookup or the loop's hold on it. Storing the outcome's address in the order list lets a test
    // compare identities rather than contents.
    HostResolver::Callback record(Outcome& outcome) {
        return [this, &outcome](const boost::system::error_code& error, std::deque<ResolvedEndpoint>&& addresses) {
            outcome.called = true;
            outcome.error = error;
            outcome.addresses = std::move(addresses);
            order.push_back(&outcome);
        };
    }

    // Polls the loop as the skeleton does, until the outcomes are in.
    void pollUntil(const std::function<bool()>& done) {
        // Gives up after 2000 rounds of 5 ms, about ten seconds, and does so silently: callers
        // must check afterwards that the outcome really came in.
        for (int i = 0; i < 2000 && !done(); ++i) {
            service->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The service is declared before the resolver because the resolver's initialiser uses it.
    std::shared_ptr<extension::EventLoopAsyncService> service = std::make_shared<extension::EventLoopAsyncService>();
    std::shared_ptr<HostResolver> resolver = std::make_shared<HostResolver>(service);
    std::vector<const Outcome*> order;
};

// What the system resolver answers for the host with the same hints.
std::vector<std::string> systemAddresses(const char* host) {
    // Fixing the socket type and protocol avoids getting the same address once per socket type.
    // Both IPv4 and IPv6 are allowed, and the service "0" is read as a number.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* answers = nullptr;
    std::vector<std::string> texts;
    if (::getaddrinfo(host, "0", &hints, &answers) != 0) {
        return texts;
    }
    for (const addrinfo* answer = answers; answer != nullptr; answer = answer->ai_next) {
        char text[NI_MAXHOST];
        // The numeric form is requested so that no reverse lookup replaces the address by a name.
        if (::getnameinfo(answer->ai_addr, answer->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0) {
            texts.push_back(text);
        }
    }
    ::freeaddrinfo(answers);
    return texts;
}

TEST_F(HostResolverTest, NamesResolveToEveryAddressInTheSystemsOrderWithTheAskedPort) {
    testsupport::LogCapture capture;
    const struct {
        std::string host;
        std::uint16_t port;
    } cases[] = {{"localhost", 8443}, {"127.0.0.1", 0}, {"::1", 65535}};
    // Sized up front: the callbacks keep references to the elements, which a growing vector would
    // invalidate.
    std::vector<Outcome> outcomes(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        resolver->AsyncResolveAll({cases[i].host, cases[i].port}, record(outcomes[i]));
    }
    EXPECT_TRUE(order.empty());
    pollUntil([&] { return order.size() == outcomes.size(); });
    capture.stop();

    ASSERT_EQ(order.size(), outcomes.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].host);
        EXPECT_EQ(order[i], &outcomes[i]);
        EXPECT_FALSE(outcomes[i].error);
        // An error code of value 0 can still carry another category, so the category of a success
        // is checked on its own.
        EXPECT_EQ(outcomes[i].error.category(), boost::system::system_category());
        std::vector<std::string> texts;
        for (const auto& endpoint : outcomes[i].addresses) {
            texts.push_back(endpoint.address.to_string());
            EXPECT_EQ(endpoint.port, cases[i].port);
        }
        EXPECT_EQ(texts, systemAddresses(cases[i].host.c_str()));
        EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "Resolving address " + cases[i].host), 1u);
    }
    // One numbered line per address, counting from 1 in each lookup.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        int index = 0;
        for (const auto& text : systemAddresses(c.host.c_str())) {
            expected.push_back("[" + std::to_string(++index) + "]" + text);
        }
    }
    std::vector<std::string> numbered;
    for (const auto& message : capture.sink().messages()) {
        if (message.rfind("[", 0) == 0) {
            numbered.push_back(message);
        }
    }
    EXPECT_EQ(numbered, expected);
}

TEST_F(HostResolverTest, AnUnknownHostIsHostNotFoundAfterOneErrorLine) {
    testsupport::LogCapture capture;
    Outcome unknown;
    // Empty labels are refused by the system resolver itself, without asking
    // any name server.
    resolver->AsyncResolveAll({"no..such.host", 443}, record(unknown));
    resolver->AsyncResolveAll({"no..such.host", 80}, nullptr);
    Outcome after;
    // This lookup is queued last and serves as the end marker: once it reports, the two failing
    // ones before it must have run, including the one that has no callback to say so.
    resolver->AsyncResolveAll({"127.0.0.1", 80}, record(after));
    pollUntil([&] { return after.called; });
    capture.stop();

    ASSERT_TRUE(unknown.called);
    EXPECT_EQ(unknown.error, boost::asio::error::host_not_found);
    EXPECT_EQ(std::string(unknown.error.category().name()), "asio.netdb");
    EXPECT_TRUE(unknown.addresses.empty());
    const std::string reason = "asio.netdb:" + std::to_string(boost::asio::error::host_not_found);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "Address resolution failed when connecting to <no..such.host:443>; reason: " +
                                           reason),
              1u);
    // The lookup without a callback still ran and logged.
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "Address resolution failed when connecting to <no..such.host:80>; reason: " +
                                           reason),
              1u);
}

TEST_F(HostResolverTest, APendingLookupKeepsTheResolverAliveAndIsDroppedWithTheLoop) {
    Outcome outcome;
    resolver->AsyncResolveAll({"127.0.0.1", 1}, record(outcome));
    // After the reset only the pending lookup can own the resolver. The weak pointer shows that it
    // does so until the callback has run, and no longer.
    std::weak_ptr<HostResolver> weak = resolver;
    resolver.reset();
    EXPECT_FALSE(weak.expired());
    pollUntil([&] { return outcome.called; });
    EXPECT_TRUE(outcome.called);
    EXPECT_TRUE(weak.expired());

    Outcome dropped;
    // The temporary resolver is gone from the test's hands at once, and the loop is terminated
    // without a poll, so the callback must be discarded rather than called.
    std::make_shared<HostResolver>(service)->AsyncResolveAll({"127.0.0.1", 2}, record(dropped));
    service->Terminate();
    EXPECT_FALSE(dropped.called);
}

}  // namespace
}  // namespace network
