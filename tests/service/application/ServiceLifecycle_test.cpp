// The start of the attended service, its session's initialisation by PIN
// code, the restart counter of remote control's fatal errors, and the
// bounded stop of the session.
#include "service/application/ServiceFixture.h"

#include "common/metrics/Tag.h"

#include <string>

namespace servicetest {
namespace {

using FatalError = interprocess::ipcmessages::FatalError;

// A session already named (a restart with the same parameter file) starts at
// once; with only half of its name the PIN code is asked for.
TEST_F(ServiceTest, StoredSessionStartsAtOnceElseThePinCodeIsAskedFor) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> values;
        bool startsAtOnce;
    };
    const Case cases[] = {
        {{{"SessionId", "S-1"}, {"WebsocketUrl", "wss://backend.example/s"}}, true},
        {{{"SessionId", "S-1"}}, false},
        {{{"WebsocketUrl", "wss://backend.example/s"}}, false},
    };
    for (const Case& test : cases) {
        std::filesystem::remove(root.file("app/params.json"));
        reopenParams();
        writeParams(test.values);
        writeParams({{"WebsiteUrl", "https://www.backend.example"}, {"PinCode", "918273"}});
        initRequests.clear();
        journal->clear();
        build();
        EXPECT_TRUE(application->init());
        scheduler->advance(100ms);
        EXPECT_EQ(journaled("requestStart(wss://backend.example/s)"), test.startsAtOnce);
        ASSERT_EQ(initRequests.size(), test.startsAtOnce ? 0u : 1u);
        if (!test.startsAtOnce) {
            EXPECT_EQ(initRequests[0].websiteUrl, "https://www.backend.example");
            EXPECT_EQ(initRequests[0].pinCode, "918273");
        }
        application.reset();
    }
}

// The PIN code given on the command line reaches the parameter file while
// the session is asked for, and goes once the backend has named the
// session: a restart finds the session by its id and address.
TEST_F(ServiceTest, PinCodeIsKeptOnlyUntilTheSessionIsKnown) {
    writeParams({{"WebsiteUrl", "https://www.backend.example"}});
    addCommandLine({"-PinCode", "918273"});
    build();
    EXPECT_EQ(storedParam("PinCode"), "918273");
    ASSERT_TRUE(application->init());
    ASSERT_EQ(initRequests.size(), 1u);

    initRequests[0].callback(201, "wss://backend.example/session/S-7", "S-7");
    scheduler->advance(100ms);
    EXPECT_EQ(storedParam("SessionId"), "S-7");
    EXPECT_EQ(storedParam("WebsocketUrl"), "wss://backend.example/session/S-7");
    EXPECT_EQ(param("PinCode"), "");
    EXPECT_EQ(testsupport::readFile(root.file("app/params.json")).find("918273"), std::string::npos);
    EXPECT_TRUE(journaled("requestStart(wss://backend.example/session/S-7)"));
}

TEST_F(ServiceTest, RequestThatCannotBeSentEndsTheStart) {
    initializerSends = false;
    build();
    EXPECT_FALSE(application->init());
    endLog();
    EXPECT_TRUE(logged("Init session failed."));
}

// Any answer but 201 ends the service as a failed initialisation, which
// removes the installation.
TEST_F(ServiceTest, RefusedPinCodeEndsTheServiceWithInitFailed) {
    writeParams({{"WebsiteUrl", "https://www.backend.example"}, {"PinCode", "111111"}});
    build();
    ASSERT_TRUE(application->init());
    ASSERT_EQ(initRequests.size(), 1u);
    initRequests[0].callback(0, "", "");
    ASSERT_TRUE(tickUntil([&] { return scheduler->quitCount() == 1; }));
    EXPECT_TRUE(application->uninstallNeeded());
    EXPECT_TRUE(application->cleanupNeeded());
    EXPECT_EQ(storedParam("SessionEnded"), "1");
    EXPECT_FALSE(journaled("requestStart(wss://backend.example/s)"));
    endLog();
    EXPECT_TRUE(logged("Quit with reason: InitFailed"));
}

TEST_F(ServiceTest, NoDelOfAnyValueIsStoredAsSetAndNothingStartsAfterTheQuit) {
    writeParams({{"SessionId", "S-1"}, {"WebsocketUrl", "wss://backend.example/s"}, {"NoDel", "0"}});
    build();
    ASSERT_TRUE(application->init());
    EXPECT_EQ(storedParam("NoDel"), "1");

    application->quitWithReason(common::AttendedStopReason(Reason::Normal));
    journal->clear();
    EXPECT_FALSE(application->init());
    scheduler->advance(100ms);
    EXPECT_TRUE(journal->empty());
    EXPECT_TRUE(application->stop());
    EXPECT_FALSE(application->stop());
}

// Remote control asks for a restart after a fatal error; the count lives in
// the parameter file, and from the tenth the session no longer restarts,
// while the log still names what was asked. Inside the daemon, which starts
// the session again each time, so the test's scheduler goes on.
TEST_F(ServiceTest, RestartsAfterFatalErrorsAreCountedAcrossStartsAndEndAtTheTenth) {
    const FatalError restart{FatalError::Type::DataChannelConnectionLost, FatalError::Component::RemoteControl,
                             FatalError::RequiredAction::Restart, "connection lost"};
    FatalError nothing = restart;
    nothing.requiredAction = FatalError::RequiredAction::Nothing;
    writeParams({{"SessionId", "S-1"},
                 {"WebsocketUrl", "wss://backend.example/s"},
                 {"SessionFromUA", "1"},
                 {"RestartedAfterFatalError", "8"}});
    build();
    application->setDelegate(&delegate);
    ASSERT_TRUE(application->init());
    application->fatalErrorOccured(restart);
    ASSERT_TRUE(tickUntil([&] { return !delegate.calls.empty(); })) << "the ninth restart ends the session";
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"applicationRestartNeeded"});
    EXPECT_EQ(storedParam("RestartedAfterFatalError"), "9");
    application.reset();

    // The next start of the process.
    reopenParams();
    journal->clear();
    build();
    ASSERT_TRUE(application->init());
    application->fatalErrorOccured(nothing);
    EXPECT_EQ(storedParam("RestartedAfterFatalError"), "9");
    application->fatalErrorOccured(restart);
    EXPECT_EQ(storedParam("RestartedAfterFatalError"), "10");
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_FALSE(journaled("requestStop()")) << "the tenth restart reaches the session as one asking for nothing";
    // The session took both.
    std::size_t pickedUp = 0;
    for (const auto& record : metrics->snapshot()) {
        pickedUp += record.tag == common::metrics::Tag::Health::FatalErrorPickedUp;
    }
    EXPECT_EQ(pickedUp, 3u);
    endLog();
    EXPECT_TRUE(logged("Fatal error occured, type: DataChannelConnectionLost, component: RemoteControl, "
                       "required action: Nothing, count: 9"));
    EXPECT_TRUE(logged("Fatal error occured, type: DataChannelConnectionLost, component: RemoteControl, "
                       "required action: Restart, count: 10"));
}

// The daemon ends the session it runs for a takeover; a backend that takes
// no message holds the quit for the bound, not for ever, and a session still
// connecting has no message to wait for.
TEST_F(ServiceTest, StopOfTheSessionWaitsForItsLastMessageAtMostTheBound) {
    struct Case {
        bool connected;
        bool backendTakesMessages;
        bool waitsTheBound;
    };
    const Case cases[] = {{true, true, false}, {true, false, true}, {false, true, false}};
    for (const Case& test : cases) {
        std::filesystem::remove(root.file("app/params.json"));
        reopenParams();
        writeParams({{"SessionId", "S-1"}, {"WebsocketUrl", "wss://backend.example/s"}, {"SessionFromUA", "1"}});
        delegate.calls.clear();
        build(test.backendTakesMessages);
        application->setDelegate(&delegate);
        ASSERT_TRUE(application->init());
        scheduler->advance(100ms);
        if (test.connected) {
            connection->reportConnected();
            scheduler->advance(100ms);
        }

        const auto before = scheduler->manualClock().now();
        application->stopSession(common::AttendedStopReason(Reason::ForcedSessionTakeover));
        ASSERT_TRUE(tickUntil([&] { return !delegate.calls.empty(); })) << test.connected << test.backendTakesMessages;
        const auto waited = scheduler->manualClock().now() - before;
        const auto bound = quillon::service::ServiceApplication::kEndMessageWaitLimit;
        if (test.waitsTheBound) {
            EXPECT_GE(waited, bound);
            EXPECT_LT(waited, bound + std::chrono::seconds(1));
        } else {
            EXPECT_LT(waited, std::chrono::seconds(1)) << test.connected;
        }
        scheduler->advance(std::chrono::seconds(1));
        EXPECT_EQ(delegate.calls, std::vector<std::string>{"applicationQuit"});
        application.reset();
    }
    endLog();
    std::size_t warnings = 0;
    for (const auto& text : capture.sink().messages()) {
        warnings += text == "The end of the session did not reach the backend within 10 s; quitting without it";
    }
    EXPECT_EQ(warnings, 1u);
}

}  // namespace
}  // namespace servicetest
