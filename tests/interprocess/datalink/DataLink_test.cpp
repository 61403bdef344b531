// The data link over queues in this process's memory: the frame, the size
// limits, the handling of damaged frames, the life cycle, and queues that are
// missing, full, of another size or stuck; the errors of missing, full and
// differently sized queues also over the real queues, so the double stays
// faithful.
#include "interprocess/datalink/Frame.h"
#include "interprocess/datalink/IDataLink.h"
#include "interprocess/datalink/IMessageQueue.h"
#include "interprocess/protocol/Commands.h"
#include "interprocess/transport/Transport.h"
#include "persistence/Json.h"

#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/interprocess/InMemoryMessageQueues.h"
#include "support/interprocess/QueuePrefix.h"
#include "support/interprocess/ReceivedFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace interprocess {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Level = common::ILogger::Level;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

using testsupport::ReceivedFrame;

ReceivedFrame receiveOne(IDataLink& link) { return testsupport::receiveFrame(link); }

// The warnings and errors, in order, as "W text" or "E text".
std::vector<std::string> problems(const testsupport::RecordingSink& sink) {
    std::vector<std::string> lines;
    for (const auto& record : sink.records()) {
        if (record._level == Level::Warning || record._level == Level::Error) {
            lines.push_back(std::string(record._level == Level::Warning ? "W " : "E ") + record._message);
        }
    }
    return lines;
}

class DataLinkTest : public testing::Test {
protected:
    std::unique_ptr<IDataLink> link(const std::string& name) { return IDataLink::create("p", name, queues); }
    std::unique_ptr<IDataLink> ready(const std::string& name) {
        auto made = link(name);
        EXPECT_TRUE(made->init(100, 16384));
        return made;
    }

    testsupport::LogCapture capture;
    std::shared_ptr<testsupport::InMemoryMessageQueues> queues = std::make_shared<testsupport::InMemoryMessageQueues>();
};

TEST_F(DataLinkTest, FrameIsLittleEndianFieldsInOrderWithoutGaps) {
    auto attended = ready("Attended");
    auto ui = ready("AttendedUi");
    ASSERT_TRUE(
        ui->send("Attended", bytesOf("{}"), FrameOptions().withId(0x0102030405060708).synchronous().forListener()));

    const Bytes expected = {
        10, 0, 0, 0, 0, 0, 0, 0, 'A', 't', 't', 'e', 'n', 'd', 'e', 'd', 'U', 'i',  // From
        8,  0, 0, 0, 0, 0, 0, 0, 'A', 't', 't', 'e', 'n', 'd', 'e', 'd',            // To
        1,                                                                          // Sync
        8,  7, 6, 5, 4, 3, 2, 1,                                                    // Id
        1,                                                                          // ToListener
        0,                                                                          // Ack
        2,  0, 0, 0, 0, 0, 0, 0, '{', '}',                                          // Payload
    };
    const auto waiting = queues->messages("p_Attended");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0], expected);
    EXPECT_EQ(waiting[0].size(), kFrameOverhead + 10 + 8 + 2);

    const auto r = receiveOne(*attended);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.from, "AttendedUi");
    EXPECT_EQ(r.payload, "{}");
    EXPECT_TRUE(r.sync);
    EXPECT_EQ(r.id, 0x0102030405060708);
    EXPECT_TRUE(r.toListener);
    EXPECT_FALSE(r.ack);

    // Negative ids survive; any non-zero flag byte reads as true.
    ASSERT_TRUE(ui->send("Attended", bytesOf("x"), FrameOptions().withId(-2).acknowledging().quiet()));
    const auto negative = receiveOne(*attended);
    EXPECT_EQ(negative.id, -2);
    EXPECT_TRUE(negative.ack);
    Bytes loose = packFrame(Frame{"AttendedUi", "Attended", false, 1, false, false, bytesOf("y")});
    loose[8 + 10 + 8 + 8] = 7;  // Sync
    loose[8 + 10 + 8 + 8 + 1 + 8 + 1] = 0xff;  // Ack
    ASSERT_TRUE(queues->put("p_Attended", loose));
    const auto flags = receiveOne(*attended);
    EXPECT_TRUE(flags.sync);
    EXPECT_TRUE(flags.ack);
    EXPECT_FALSE(flags.toListener);
}

// The sender's own limit counts, payload first, then the whole frame.
TEST_F(DataLinkTest, PayloadOrFrameOverTheLimitIsRefused) {
    auto target = ready("Target");  // 6 bytes
    auto sender = ready("AttendedUi");  // 10 bytes
    const struct {
        std::size_t payload;
        bool sent;
        const char* warning;
    } cases[] = {
        {16384 - 35 - 10 - 6, true, nullptr},
        {16349, false, "message size is (16400) bigger than max message size (16384) after adding metadata"},
        {16384, false, "message size is (16435) bigger than max message size (16384) after adding metadata"},
        {16385, false, "message size (16385) is bigger than max message size (16384)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sender->fits("Target", c.payload), c.sent) << c.payload;
        EXPECT_EQ(sender->send("Target", Bytes(c.payload, 'a'), FrameOptions().withId(1).quiet()), c.sent) << c.payload;
    }
    EXPECT_FALSE(sender->fits("Target", 16384 - 35 - 10 - 6 + 1));
    EXPECT_FALSE(IDataLink::create("p", "Unready", queues)->fits("Target", 1)) << "nothing fits before init";
    EXPECT_EQ(queues->messages("p_Target").size(), 1u);
    capture.stop();
    EXPECT_EQ(problems(capture.sink()),
              (std::vector<std::string>{"W " + std::string(cases[1].warning), "W " + std::string(cases[2].warning),
                                        "W " + std::string(cases[3].warning)}));
}

TEST_F(DataLinkTest, DamagedFramesAreRemovedAndReportedAndTheNextOneIsRead) {
    const Frame good{"AttendedUi", "Attended", true, 42, true, true, bytesOf("{\"a\":1}")};
    Bytes cutAfterTo = packFrame(good);
    cutAfterTo.resize(8 + 10 + 8 + 8);
    Bytes trailing = packFrame(good);
    trailing.push_back('!');

    // A damaged frame gives no frame; the one after it is read whole.
    const struct {
        const char* what;
        Bytes message;
        bool ok;
        std::vector<std::string> problems;
    } cases[] = {
        {"empty message", {}, false, {"W Empty message received from '' with 0 id."}},
        {"empty From",
         packFrame(Frame{"", "Attended", true, 5, false, false, bytesOf("x")}),
         false,
         {"E Try to read 0 bytes.", "E From is empty in message",
          "W message addressee ('') different then destination ('Attended')"}},
        {"empty To",
         packFrame(Frame{"AttendedUi", "", true, 5, false, false, bytesOf("x")}),
         false,
         {"E Try to read 0 bytes.", "E To is empty in message",
          "W message addressee ('') different then destination ('Attended')"}},
        {"another addressee",
         packFrame(Frame{"AttendedUi", "Unattended", true, 5, false, false, bytesOf("x")}),
         false,
         {"W message addressee ('Unattended') different then destination ('Attended')"}},
        {"empty payload",
         packFrame(Frame{"AttendedUi", "Attended", true, 9, false, false, {}}),
         false,
         {"E Try to read 0 bytes.", "W Buffer is empty in message"}},
        {"cut short after To",
         cutAfterTo,
         false,
         {"E Try to read more bytes than buffer size. Buffer size: 0, Try to read: 1",
          "E Try to read more bytes than buffer size. Buffer size: 0, Try to read: 8",
          "E Try to read more bytes than buffer size. Buffer size: 0, Try to read: 1",
          "E Try to read more bytes than buffer size. Buffer size: 0, Try to read: 1",
          "E Try to read more bytes than buffer size. Buffer size: 0, Try to read: 8", "E Try to read 0 bytes.",
          "W Buffer is empty in message"}},
        {"bytes after the payload", trailing, true, {}},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture local;
        auto queuesHere = std::make_shared<testsupport::InMemoryMessageQueues>();
        auto attended = IDataLink::create("p", "Attended", queuesHere);
        ASSERT_TRUE(attended->init(100, 16384));
        ASSERT_TRUE(queuesHere->put("p_Attended", c.message));
        ASSERT_TRUE(queuesHere->put("p_Attended", packFrame(good)));

        const auto r = receiveOne(*attended);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(r.from, "AttendedUi") << c.what;
            EXPECT_TRUE(r.sync) << c.what;
            EXPECT_EQ(r.id, 42) << c.what;
            EXPECT_EQ(r.payload, "{\"a\":1}") << c.what;
        }
        EXPECT_EQ(queuesHere->messages("p_Attended").size(), 1u) << c.what;
        const auto next = receiveOne(*attended);
        EXPECT_TRUE(next.ok) << c.what;
        EXPECT_EQ(next.payload, "{\"a\":1}") << c.what;
        local.stop();
        EXPECT_EQ(problems(local.sink()), c.problems) << c.what;
    }
}

TEST_F(DataLinkTest, LifeCycleBeforeInitAfterStopAndAfterAFailedInit) {
    auto attended = link("Attended");
    EXPECT_FALSE(receiveOne(*attended).ok);

    ASSERT_TRUE(attended->init(100, 16384));
    EXPECT_TRUE(attended->stop());
    EXPECT_FALSE(attended->stop());
    EXPECT_TRUE(attended->isStopped());
    EXPECT_FALSE(receiveOne(*attended).ok);
    EXPECT_FALSE(attended->send("Attended", bytesOf("x"), FrameOptions().withId(1).quiet()));

    // A failed init keeps the limits: sending works, receiving does not.
    auto peer = ready("Peer");
    queues->failCreation("Permission denied");
    auto ui = link("AttendedUi");
    EXPECT_FALSE(ui->init(100, 16384));
    EXPECT_TRUE(ui->send("Peer", bytesOf("hello"), FrameOptions().withId(1).quiet()));
    EXPECT_FALSE(receiveOne(*ui).ok);
    EXPECT_TRUE(receiveOne(*peer).ok);
    EXPECT_FALSE(queues->exists("p_AttendedUi"));

    // init may be called again and takes the queue anew.
    queues->failCreation(std::nullopt);
    EXPECT_TRUE(attended->init(100, 16384));
    EXPECT_TRUE(ui->send("Attended", bytesOf("again"), FrameOptions().withId(1).quiet()));
    EXPECT_EQ(receiveOne(*attended).payload, "again");

    capture.stop();
    EXPECT_EQ(problems(capture.sink()), (std::vector<std::string>{
                                            "E MessageQueue is not initialed",
                                            "E MessageQueue is not initialed",
                                            "W message size (1) is bigger than max message size (0)",
                                            "E unable to create ipc message queue: 'Permission denied'",
                                            "E MessageQueue is not initialed",
                                        }));
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "Stopping datalink, name: Attended"), 1u);
}

// The queue errors the link reports, over the in-memory double and over the
// real queues in shared memory: the double throws what Boost throws.
class QueueErrorsTest : public testing::TestWithParam<const char*> {
protected:
    bool sharedMemory() const { return std::string(GetParam()) == "SharedMemory"; }
    std::unique_ptr<IDataLink> ready(const std::string& name) {
        auto made = IDataLink::create(prefix.text(), name, queues);
        EXPECT_TRUE(made->init(100, 16384));
        return made;
    }
    // A queue as an earlier run (or another build) left it.
    void leave(const std::string& address, std::size_t maxNumMsg, std::size_t maxMsgSize) {
        queues->createOrOpen(prefix.queueName(address), maxNumMsg, maxMsgSize);
    }

    testsupport::LogCapture capture;
    testsupport::QueuePrefix prefix;
    std::shared_ptr<IMessageQueueFactory> queues =
        sharedMemory() ? IMessageQueueFactory::create()
                       : std::shared_ptr<IMessageQueueFactory>(std::make_shared<testsupport::InMemoryMessageQueues>());
};

INSTANTIATE_TEST_SUITE_P(Queues, QueueErrorsTest, testing::Values("InMemory", "SharedMemory"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_P(QueueErrorsTest, MissingFullAndDifferentlySizedQueues) {
    auto sender = ready("AttendedUi");
    EXPECT_FALSE(sender->send("Nobody", bytesOf("x"), FrameOptions().withId(1).quiet()));
    EXPECT_THROW(queues->open(prefix.queueName("Nobody")), std::exception);

    // Room is told only for a queue there is.
    EXPECT_EQ(sender->room("Nobody"), std::nullopt);
    leave("Small", 2, 64);
    EXPECT_EQ(sender->room("Small"), 2u);
    EXPECT_TRUE(sender->send("Small", bytesOf("1"), FrameOptions().withId(1).quiet()));
    EXPECT_EQ(sender->room("Small"), 1u);
    EXPECT_TRUE(sender->send("Small", bytesOf("2"), FrameOptions().withId(2).quiet()));
    EXPECT_EQ(sender->room("Small"), 0u);
    EXPECT_FALSE(sender->send("Small", bytesOf("3"), FrameOptions().withId(3).quiet()));
    EXPECT_FALSE(sender->send("Small", Bytes(100, 'a'), FrameOptions().withId(4).quiet()));

    // A queue left with larger slots is opened as it is; a buffer of our
    // size cannot take its frames.
    leave("Attended", 100, 32768);
    auto attended = ready("Attended");
    EXPECT_TRUE(sender->send("Attended", bytesOf("x"), FrameOptions().withId(1).quiet()));
    EXPECT_FALSE(receiveOne(*attended).ok);

    capture.stop();
    EXPECT_EQ(
        problems(capture.sink()),
        (std::vector<std::string>{
            "E unable to send message, error: 'No such file or directory'! Filename: " + prefix.queueName("Nobody"),
            "E Something went wrong, try send failed. Filename: " + prefix.queueName("Small"),
            "E unable to send message, error: 'boost::interprocess_exception::library_error'! Filename: " +
                prefix.queueName("Small"),
            "E unable to receive message: 'boost::interprocess_exception::library_error'",
        }));
}

// Never delivered, and never in silence: their count is told, and each IPC
// message among them by its type.
TEST_F(DataLinkTest, FramesLeftFromAnEarlierRunAreDrainedAtInitAndToldLost) {
    queues->make("p_Attended", 100, 16384);
    Transport::Message quit;
    quit.id = "a1B2c3D4e5";
    quit.json = R"({"message":{"$":"QuitRequest"}})";
    const std::string message =
        persistence::json_text(protocol::Root{protocol::Data{persistence::json_text(Transport::Root{quit})}});
    const std::string frames[] = {"old", persistence::json_text(protocol::Root{protocol::Ping{"x"}}), message};
    for (const std::string& payload : frames) {
        ASSERT_TRUE(queues->put("p_Attended", packFrame(Frame{"AttendedUi", "Attended", false, 1, false, false,
                                                             bytesOf(payload)})));
    }
    auto attended = ready("Attended");
    EXPECT_TRUE(queues->messages("p_Attended").empty());
    EXPECT_FALSE(receiveOne(*attended).ok);
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "There are 3 messages in the queue."), 1u);
    EXPECT_EQ(problems(capture.sink()),
              (std::vector<std::string>{
                  "W 3 frames left in the queue by an earlier run are thrown away",
                  "W message of type 'QuitRequest' from 'AttendedUi' lost: an earlier run left it unread",
              }));
}

const char* const kStuck =
    "Interprocess mutex timeout when locking. Possible deadlock: owner died without unlocking?";

TEST_F(DataLinkTest, QueueLockedByADeadProcessIsMadeAnewByItsOwner) {
    // Found stuck at init: frames in it are lost with it.
    queues->make("p_Attended", 100, 16384);
    queues->put("p_Attended", packFrame(Frame{"AttendedUi", "Attended", false, 1, false, false, bytesOf("old")}));
    queues->setStuck("p_Attended", true);
    auto sender = ready("AttendedUi");
    EXPECT_FALSE(sender->send("Attended", bytesOf("lost"), FrameOptions().withId(1).quiet()));
    auto attended = ready("Attended");
    EXPECT_TRUE(sender->send("Attended", bytesOf("one"), FrameOptions().withId(2).quiet()));
    EXPECT_EQ(receiveOne(*attended).payload, "one");

    // Stuck while running: the receive that finds it makes it anew.
    queues->setStuck("p_Attended", true);
    EXPECT_FALSE(receiveOne(*attended).ok);
    EXPECT_TRUE(sender->send("Attended", bytesOf("two"), FrameOptions().withId(3).quiet()));
    EXPECT_EQ(receiveOne(*attended).payload, "two");

    // A stuck queue that may not be removed (another user's) fails init.
    queues->keep("p_Unattended");
    queues->make("p_Unattended", 100, 16384);
    queues->setStuck("p_Unattended", true);
    EXPECT_FALSE(link("Unattended")->init(100, 16384));

    capture.stop();
    const std::string recreate = "W ipc message queue 'p_%s' stays locked by a process that has gone; creating it anew";
    auto named = [&](const char* name) {
        std::string line = recreate;
        return line.replace(line.find("%s"), 2, name);
    };
    EXPECT_EQ(problems(capture.sink()),
              (std::vector<std::string>{
                  "E unable to send message, error: '" + std::string(kStuck) + "'! Filename: p_Attended",
                  named("Attended"),
                  "E unable to receive message: '" + std::string(kStuck) + "'",
                  named("Attended"),
                  named("Unattended"),
                  "E unable to create ipc message queue: '" + std::string(kStuck) + "'",
              }));
}

TEST_F(DataLinkTest, SendLineShowsThePayloadWithSecretsMasked) {
    auto attended = ready("Attended");
    auto sender = ready("AttendedUi");
    const std::string payload = R"({"command":{"json":"{\"password\":\"hunter2\",\"n\":1}","$":"Data"}})";
    ASSERT_TRUE(sender->send("Attended", bytesOf(payload), FrameOptions().withId(5)));
    ASSERT_TRUE(sender->send("Attended", bytesOf(payload), FrameOptions().withId(6).quiet()));
    capture.stop();
    std::vector<std::string> lines;
    for (const auto& record : capture.sink().records()) {
        if (record._message.find("Sending msg") == 0) {
            lines.push_back(record._message);
            EXPECT_EQ(record._facility, "DataLink:AttendedUi");
        }
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("Sending msg to: Attended (p_Attended) Id: 5 Message: "), 0u);
    EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);
    EXPECT_NE(lines[0].find("***"), std::string::npos);
}

// A live process held the lock too long: the owner made its queue anew, but
// a sender that had the old one open writes into it once the lock is free.
// That frame is read all the same.
TEST_F(DataLinkTest, FrameWrittenIntoTheQueueMadeAnewForAStuckLockIsStillRead) {
    auto attended = ready("Attended");
    auto ui = ready("AttendedUi");
    const auto heldOpen = queues->open("p_Attended");
    queues->setStuck("p_Attended", true);
    // Found stuck and made anew; the old one is to be read once more.
    EXPECT_EQ(attended->waiting(), 1u);
    queues->releaseStuckLocks();
    const auto late = packFrame(Frame{"AttendedUi", "Attended", false, 1, false, false, bytesOf("late")});
    ASSERT_TRUE(heldOpen->trySend(late.data(), late.size()));
    ASSERT_TRUE(ui->send("Attended", bytesOf("new"), FrameOptions().withId(2).quiet()));
    EXPECT_EQ(attended->waiting(), 2u);
    EXPECT_EQ(receiveOne(*attended).payload, "new");
    EXPECT_EQ(receiveOne(*attended).payload, "late");
    // Nobody writes into it any more: it is let go after a while of reads.
    for (int i = 0; i < 40; ++i) {
        receiveOne(*attended);
    }
    EXPECT_EQ(attended->waiting(), 0u);
}

// The own queue is the installation's only; one another user made under the
// name before is made anew, and nothing goes into another user's queue.
TEST_F(DataLinkTest, QueuesOfAnotherUserAreNeitherKeptNorWrittenInto) {
    queues->squat("p_Attended", 4321);
    queues->squat("p_AttendedUi", 4321);
    auto attended = ready("Attended");
    const auto access = queues->access("p_Attended");
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->owner, ::geteuid());
    EXPECT_FALSE(access->groupOrOthers);
    EXPECT_EQ(attended->room("AttendedUi"), std::nullopt);
    EXPECT_FALSE(attended->send("AttendedUi", bytesOf("secret"), FrameOptions().withId(1).quiet()));
    EXPECT_TRUE(queues->messages("p_AttendedUi").empty());

    // One that cannot be removed leaves the endpoint without a queue.
    queues->squat("p_Unattended", 4321);
    queues->keep("p_Unattended");
    EXPECT_FALSE(link("Unattended")->init(100, 16384));
    // A file system that keeps no access lists: the queue stays its owner's.
    queues->failRestriction(true);
    EXPECT_TRUE(link("UnattendedUi")->init(100, 16384));

    capture.stop();
    EXPECT_EQ(problems(capture.sink()),
              (std::vector<std::string>{
                  "W ipc message queue 'p_Attended' belongs to user 4321; creating it anew",
                  "E refusing to send to 'AttendedUi': it belongs to user 4321, who is none of the installation's. "
                  "Filename: p_AttendedUi",
                  "W ipc message queue 'p_Unattended' belongs to user 4321; creating it anew",
                  "E unable to create ipc message queue: 'what stands at the queue's name belongs to another user and "
                  "cannot be removed'",
                  "E unable to let the console user's processes reach ipc message queue 'p_UnattendedUi'",
              }));
}

// The sender keeps its addressee's queue open, but follows the name on
// every frame: to the queue a peer made anew, to no queue, to another
// user's, and past rights that changed on the queue it keeps.
TEST_F(DataLinkTest, KeptQueueOfAnAddresseeFollowsWhatItsNameLeadsTo) {
    auto attended = ready("Attended");
    auto ui = ready("AttendedUi");
    const auto send = [&](const std::string& text, std::int64_t id) {
        return ui->send("Attended", bytesOf(text), FrameOptions().withId(id).quiet());
    };
    ASSERT_TRUE(send("one", 1));
    EXPECT_EQ(receiveOne(*attended).payload, "one");

    // Stopped, removed and made anew: the next frame is in the new queue.
    attended.reset();
    ASSERT_TRUE(queues->remove("p_Attended"));
    attended = ready("Attended");
    ASSERT_TRUE(send("two", 2));
    EXPECT_EQ(receiveOne(*attended).payload, "two");

    // Stuck in the queue kept: told as before, and the frame after the lock
    // is let go arrives.
    queues->setStuck("p_Attended", true);
    EXPECT_FALSE(send("stuck", 3));
    queues->releaseStuckLocks();
    ASSERT_TRUE(send("three", 4));
    EXPECT_EQ(receiveOne(*attended).payload, "three");

    // Removed: the send fails.
    attended->stop();
    ASSERT_TRUE(queues->remove("p_Attended"));
    EXPECT_FALSE(send("gone", 5));

    // Another user's under the name, and then the kept queue itself opened
    // to everyone: neither gets the frame.
    queues->squat("p_Attended", 4321);
    EXPECT_FALSE(send("secret", 6));
    attended = ready("Attended");
    ASSERT_TRUE(send("four", 7));
    queues->squat("p_Attended", ::geteuid());
    EXPECT_FALSE(send("secret", 8));
    EXPECT_EQ(queues->messages("p_Attended").size(), 1u);

    capture.stop();
    EXPECT_EQ(problems(capture.sink()),
              (std::vector<std::string>{
                  "E unable to send message, error: '" + std::string(kStuck) + "'! Filename: p_Attended",
                  "E unable to send message, error: 'No such file or directory'! Filename: p_Attended",
                  "E refusing to send to 'Attended': it belongs to user 4321, who is none of the installation's. "
                  "Filename: p_Attended",
                  "W ipc message queue 'p_Attended' belongs to user 4321; creating it anew",
                  "E refusing to send to 'Attended': users outside the installation may open it. "
                  "Filename: p_Attended",
              }));
}

// One queue kept per addressee however many frames go to it, only a few
// addressees' at a time, and none once the link stops or goes.
TEST_F(DataLinkTest, KeptQueuesAreFewAndLetGoOnStop) {
    auto ui = ready("AttendedUi");
    auto other = ready("Unattended");
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("p_Peer" + std::to_string(i));
        queues->make(names.back(), 100, 16384);
    }
    const auto held = [&] {
        long total = 0;
        for (const auto& name : names) {
            EXPECT_LE(queues->openHandles(name), 1) << name;
            total += queues->openHandles(name);
        }
        return total;
    };
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(ui->send("Peer0", bytesOf("x"), FrameOptions().quiet()));
        ASSERT_TRUE(other->send("Peer1", bytesOf("x"), FrameOptions().quiet()));
    }
    EXPECT_EQ(held(), 2);
    for (int i = 1; i < 12; ++i) {
        ASSERT_TRUE(ui->send("Peer" + std::to_string(i), bytesOf("x"), FrameOptions().quiet()));
    }
    const long kept = held();
    EXPECT_GT(kept, 2);
    EXPECT_LT(kept, 12);
    // The latest addressee's is among those kept.
    EXPECT_EQ(queues->openHandles("p_Peer11"), 1);

    ui->stop();
    EXPECT_EQ(held(), 1);
    // A stopped link sends nothing and keeps nothing.
    EXPECT_FALSE(ui->send("Peer0", Bytes(), FrameOptions().quiet()));
    EXPECT_EQ(held(), 1);
    other.reset();
    EXPECT_EQ(held(), 0);
}

}  // namespace
}  // namespace interprocess
