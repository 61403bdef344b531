// The data link on real Boost.Interprocess queues in shared memory, between
// this test and real processes.
#include "interprocess/datalink/IDataLink.h"
#include "interprocess/datalink/IMessageQueue.h"
#include "interprocess/datalink/QueueSharing.h"

#include "support/FileFacts.h"
#include "support/LogCount.h"
#include "support/OtherUser.h"
#include "support/RecordingSink.h"
#include "support/Subprocess.h"
#include "support/WaitFor.h"
#include "support/interprocess/QueuePrefix.h"
#include "support/interprocess/ReceivedFrame.h"
#include "support/macos/ScopedInstall.h"
#include "support/macos/ScriptedSharedMemoryAccess.h"

#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Level = common::ILogger::Level;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

using testsupport::ReceivedFrame;

ReceivedFrame receiveOne(IDataLink& link) { return testsupport::receiveFrame(link); }

ReceivedFrame receiveWithin(IDataLink& link, std::chrono::milliseconds limit) {
    ReceivedFrame r;
    testsupport::waitFor(
        [&] {
            r = receiveOne(link);
            return r.ok;
        },
        limit);
    return r;
}

std::string peerProgram() { return std::string(QUILLON_BIN_DIR) + "/datalink_peer"; }

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

TEST(SharedMemoryDataLink, QueueIsAPosixSharedMemoryObjectOfItsOwnerOnly) {
    testsupport::LogCapture capture;
    testsupport::QueuePrefix prefix;
    QueueSharing::process().setConsoleUser(std::nullopt);
    const mode_t previous = ::umask(0);
    auto attended = IDataLink::create(prefix.text(), "Attended");
    const bool made = attended->init(100, 16384);
    ::umask(previous);
    ASSERT_TRUE(made);
    EXPECT_EQ(testsupport::fileMode(prefix.shmPath("Attended")), 0600u);

    // Sending never creates the addressee's queue.
    EXPECT_FALSE(attended->send("Nobody", bytesOf("x"), FrameOptions().withId(1).quiet()));
    EXPECT_FALSE(exists(prefix.shmPath("Nobody")));

    // The 101st frame into a queue nobody reads is refused.
    auto ui = IDataLink::create(prefix.text(), "AttendedUi");
    ASSERT_TRUE(ui->init(100, 16384));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(attended->send("AttendedUi", bytesOf("frame"), FrameOptions().withId(i).quiet())) << i;
    }
    EXPECT_FALSE(attended->send("AttendedUi", bytesOf("frame"), FrameOptions().withId(100).quiet()));

    // Stopped without reading: the next endpoint of that address drains the
    // queue unread; what comes after is delivered.
    ui.reset();
    auto again = IDataLink::create(prefix.text(), "AttendedUi");
    ASSERT_TRUE(again->init(100, 16384));
    EXPECT_FALSE(receiveOne(*again).ok);
    ASSERT_TRUE(attended->send("AttendedUi", bytesOf("fresh"), FrameOptions().withId(200).quiet()));
    EXPECT_EQ(receiveOne(*again).payload, "fresh");

    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "unable to send message, error: 'No such file or directory'! Filename: " +
                                           prefix.queueName("Nobody")),
              1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "Something went wrong, try send failed. Filename: " +
                                           prefix.queueName("AttendedUi")),
              1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "There are 100 messages in the queue."), 1u);
}

// The peer runs as another user, the one at the console: a root daemon and
// its user agent reach each other's queues.
TEST(SharedMemoryDataLink, TwoProcessesOfDifferentUsersExchangeFramesBothWays) {
    testsupport::LogCapture capture;
    testsupport::QueuePrefix prefix;
    QueueSharing::process().setConsoleUser(testsupport::kOtherUserId);
    auto attended = IDataLink::create(prefix.text(), "Attended");
    ASSERT_TRUE(attended->init(100, 16384));
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run the peer as another user";
    }
    testsupport::Subprocess peer(testsupport::asOtherUser({peerProgram(), "echo", prefix.text(), "AttendedUi"}));
    ASSERT_EQ(peer.readLine(10s), std::string("ready"));

    // The last is the largest payload whose echo ("echo:" before it) still
    // fits in a frame between these two addresses.
    const struct {
        std::string payload;
        bool sync;
        std::int64_t id;
        bool toListener;
    } frames[] = {
        {R"({"command":{"$":"Shutdown"}})", false, 2, true},
        {"second", true, -5, false},
        {std::string(16384 - 35 - 8 - 10 - 5, 'z'), true, 7, true},
    };
    for (const auto& frame : frames) {
        const std::string& payload = frame.payload;
        ASSERT_TRUE(attended->send(
            "AttendedUi", bytesOf(payload),
            FrameOptions().withId(frame.id).synchronous(frame.sync).forListener(frame.toListener).quiet()));
        const auto line = peer.readLine(10s);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, "got Attended " + std::to_string(frame.id) + " " + std::to_string(frame.sync) + " " +
                             std::to_string(frame.toListener) + " 0 " + payload);
        const auto echo = receiveWithin(*attended, 10s);
        ASSERT_TRUE(echo.ok);
        EXPECT_EQ(echo.from, "AttendedUi");
        EXPECT_EQ(echo.payload, "echo:" + payload);
        EXPECT_EQ(echo.id, frame.id);
        EXPECT_EQ(echo.sync, frame.sync);
        EXPECT_EQ(echo.toListener, frame.toListener);
        EXPECT_TRUE(echo.ack);
    }
    // The peer's queue belongs to its user alone (root reaches it all the
    // same).
    struct stat info {};
    ASSERT_EQ(::stat(prefix.shmPath("AttendedUi").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, static_cast<uid_t>(testsupport::kOtherUserId));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(attended->send("AttendedUi", bytesOf("quit"), FrameOptions().withId(99).quiet()));
    const auto status = peer.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// How often this process maps the queue's shared memory now, also after
// its name was removed.
int mappingsOf(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        const auto at = line.find(path);
        if (at != std::string::npos &&
            (line.size() == at + path.size() || line.compare(at + path.size(), std::string::npos, " (deleted)") == 0)) {
            ++count;
        }
    }
    return count;
}

// The sender maps its addressee's queue once, not once a frame; follows its
// name to nothing and to the queue made anew, letting the old one go;
// looks at its rights again once they change; and lets go of it when it
// stops.
TEST(SharedMemoryDataLink, SenderKeepsOneMappingOfItsAddresseesQueueWhileTheNameLeadsToIt) {
    testsupport::LogCapture capture;
    testsupport::QueuePrefix prefix;
    const std::string path = prefix.shmPath("Attended");
    auto attended = IDataLink::create(prefix.text(), "Attended");
    ASSERT_TRUE(attended->init(100, 16384));
    auto ui = IDataLink::create(prefix.text(), "AttendedUi");
    ASSERT_TRUE(ui->init(100, 16384));
    EXPECT_EQ(mappingsOf(path), 1);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(ui->send("Attended", bytesOf("one"), FrameOptions().withId(i).quiet()));
        EXPECT_EQ(receiveOne(*attended).payload, "one");
    }
    EXPECT_EQ(mappingsOf(path), 2);

    attended.reset();
    ASSERT_TRUE(IMessageQueueFactory::create()->remove(prefix.queueName("Attended")));
    EXPECT_FALSE(ui->send("Attended", bytesOf("gone"), FrameOptions().withId(6).quiet()));
    EXPECT_EQ(mappingsOf(path), 0);

    attended = IDataLink::create(prefix.text(), "Attended");
    ASSERT_TRUE(attended->init(100, 16384));
    ASSERT_TRUE(ui->send("Attended", bytesOf("two"), FrameOptions().withId(7).quiet()));
    EXPECT_EQ(receiveOne(*attended).payload, "two");
    EXPECT_EQ(mappingsOf(path), 2);

    // Its rights change under the sender: the next frame is refused, and
    // the one after they are put back goes in.
    ASSERT_EQ(::chmod(path.c_str(), 0606), 0);
    EXPECT_FALSE(ui->send("Attended", bytesOf("secret"), FrameOptions().withId(8).quiet()));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(ui->send("Attended", bytesOf("three"), FrameOptions().withId(9).quiet()));
    EXPECT_EQ(receiveOne(*attended).payload, "three");
    EXPECT_FALSE(receiveOne(*attended).ok);

    ui->stop();
    EXPECT_EQ(mappingsOf(path), 1);
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "unable to send message, error: 'No such file or directory'! Filename: " +
                                           prefix.queueName("Attended")),
              1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "refusing to send to 'Attended': users outside the installation may open it. "
                                       "Filename: " +
                                           prefix.queueName("Attended")),
              1u);
}

// A sender killed inside a send leaves the queue's lock held. Nobody waits
// for it for ever: a send gives up after the locking time-out, and the live
// owner makes its queue anew on its next receive.
TEST(SharedMemoryDataLink, QueueLeftLockedByAKilledProcessRecovers) {
    testsupport::LogCapture capture;
    testsupport::QueuePrefix prefix;
    auto attended = IDataLink::create(prefix.text(), "Attended");
    ASSERT_TRUE(attended->init(100, 16384));
    auto ui = IDataLink::create(prefix.text(), "AttendedUi");
    ASSERT_TRUE(ui->init(100, 16384));

    testsupport::Subprocess holder({peerProgram(), "hold", prefix.queueName("Attended")});
    ASSERT_EQ(holder.readLine(10s), std::string("locked"));
    holder.kill(SIGKILL);
    ASSERT_TRUE(holder.wait(10s).has_value());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ui->send("Attended", bytesOf("lost"), FrameOptions().withId(1).quiet()));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);

    EXPECT_FALSE(receiveOne(*attended).ok);
    ASSERT_TRUE(ui->send("Attended", bytesOf("after"), FrameOptions().withId(2).quiet()));
    const auto r = receiveOne(*attended);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.payload, "after");

    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                       "ipc message queue '" + prefix.queueName("Attended") +
                                           "' stays locked by a process that has gone; creating it anew"),
              1u);
    // The texts the in-memory double gives a stuck queue.
    const std::string stuck =
        "Interprocess mutex timeout when locking. Possible deadlock: owner died without unlocking?";
    EXPECT_EQ(testsupport::countLogged(
                  capture.sink(), Level::Error,
                  "unable to send message, error: '" + stuck + "'! Filename: " + prefix.queueName("Attended")),
              1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error, "unable to receive message: '" + stuck + "'"), 1u);
}

// A process killed while it made its queue leaves the queue's shared memory
// unfinished: made but never sized, or sized but never initialised; or the
// own user left junk under the name. Boost waits for its maker to finish it,
// for ever; here the owner makes its queue anew at init and a sender gives
// up, each within seconds.
TEST(SharedMemoryDataLink, QueueLeftUnfinishedByADeadMakerHangsNobody) {
    namespace bip = boost::interprocess;
    const std::string junk = "junk, no queue";
    const struct {
        const char* left;
        std::size_t size;
        const std::string* content;
    } cases[] = {{"never sized", 0, nullptr}, {"never initialised", 65536, nullptr}, {"junk", 0, &junk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        testsupport::QueuePrefix prefix;
        for (const char* address : {"Attended", "AttendedUi"}) {
            bip::permissions everybody;
            everybody.set_unrestricted();
            bip::shared_memory_object left(bip::create_only, prefix.queueName(address).c_str(), bip::read_write,
                                           everybody);
            if (c.size > 0) {
                left.truncate(static_cast<bip::offset_t>(c.size));
            }
            if (c.content != nullptr) {
                std::ofstream(prefix.shmPath(address)) << *c.content;
            }
        }
        testsupport::Subprocess sender({peerProgram(), "send", prefix.text(), "Unattended", "AttendedUi"});
        ASSERT_EQ(sender.readLine(10s), std::string("send 0"));
        testsupport::Subprocess owner({peerProgram(), "init", prefix.text(), "Attended"});
        ASSERT_EQ(owner.readLine(10s), std::string("init 1"));

        // The queue made anew carries frames.
        auto attended = IDataLink::create(prefix.text(), "Attended");
        ASSERT_TRUE(attended->init(100, 16384));
        auto unattended = IDataLink::create(prefix.text(), "Unattended");
        ASSERT_TRUE(unattended->init(100, 16384));
        ASSERT_TRUE(unattended->send("Attended", bytesOf("after"), FrameOptions().withId(3).quiet()));
        EXPECT_EQ(receiveOne(*attended).payload, "after");
    }
}

// A process of another user tries what it may: it can neither write into a
// queue of the installation nor open one to read it, until it is the console
// user a root role serves; and once the console user has changed, the old
// one is shut out again and the new one let in.
TEST(SharedMemoryDataLink, OnlyTheInstallationsUsersReachItsQueuesAsTheConsoleUserChanges) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run programs as other users";
    }
    testsupport::QueuePrefix prefix;
    QueueSharing::process().setConsoleUser(std::nullopt);
    auto attended = IDataLink::create(prefix.text(), "Attended");
    ASSERT_TRUE(attended->init(100, 16384));
    ASSERT_TRUE(attended->send("Attended", bytesOf("waiting"), FrameOptions().withId(1).quiet()));
    const auto attempt = [&](int uid, const std::string& mode) {
        const std::vector<std::string> command =
            mode == "steal" ? std::vector<std::string>{peerProgram(), "steal", prefix.queueName("Attended")}
                            : std::vector<std::string>{peerProgram(), "send", prefix.text(),
                                                       "AttendedUi" + std::to_string(uid), "Attended"};
        testsupport::Subprocess peer(testsupport::asUser(uid, command));
        const auto line = peer.readLine(10s);
        peer.wait(10s);
        return line.value_or("no answer");
    };
    const int nobody = testsupport::kOtherUserId;
    const int third = testsupport::kThirdUserId;
    EXPECT_EQ(attempt(nobody, "send"), "send 0");
    EXPECT_EQ(attempt(nobody, "steal"), "opened 0");

    QueueSharing::process().setConsoleUser(static_cast<std::uint32_t>(nobody));
    EXPECT_EQ(attempt(nobody, "send"), "send 1");
    EXPECT_EQ(attempt(third, "send"), "send 0");
    EXPECT_EQ(attempt(third, "steal"), "opened 0");

    QueueSharing::process().setConsoleUser(static_cast<std::uint32_t>(third));
    EXPECT_EQ(attempt(nobody, "send"), "send 0");
    EXPECT_EQ(attempt(third, "send"), "send 1");

    // What the users let in wrote, and only that, arrived; nobody took the
    // frame that waited.
    std::vector<std::string> from;
    for (auto frame = receiveOne(*attended); frame.ok; frame = receiveOne(*attended)) {
        from.push_back(frame.from + " " + frame.payload);
    }
    EXPECT_EQ(from, (std::vector<std::string>{"Attended waiting", "AttendedUi65534 one frame",
                                              "AttendedUi65533 one frame"}));
}

// Another user makes a queue under the installation's name before its owner
// does, open to all, to read what comes: the owner makes its own anew, and
// nobody writes into the other user's queue.
TEST(SharedMemoryDataLink, QueueAnotherUserMadeUnderTheNameIsNeitherKeptNorWrittenInto) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run programs as other users";
    }
    testsupport::LogCapture capture;
    testsupport::QueuePrefix prefix;
    QueueSharing::process().setConsoleUser(std::nullopt);
    for (const char* address : {"Attended", "AttendedUi"}) {
        testsupport::Subprocess squatter(
            testsupport::asOtherUser({peerProgram(), "squat", prefix.queueName(address)}));
        ASSERT_EQ(squatter.readLine(10s), std::string("made 1"));
        squatter.wait(10s);
    }
    auto attended = IDataLink::create(prefix.text(), "Attended");
    ASSERT_TRUE(attended->init(100, 16384));
    struct stat info {};
    ASSERT_EQ(::stat(prefix.shmPath("Attended").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_FALSE(attended->send("AttendedUi", bytesOf("secret"), FrameOptions().withId(1).quiet()));
    testsupport::Subprocess reader(testsupport::asOtherUser({peerProgram(), "steal", prefix.queueName("AttendedUi")}));
    ASSERT_EQ(reader.readLine(10s), std::string("opened 1"));
    reader.wait(10s);

    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                       "ipc message queue '" + prefix.queueName("Attended") +
                                           "' belongs to user 65534; creating it anew"),
              1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "refusing to send to 'AttendedUi': it belongs to user 65534, who is none of "
                                       "the installation's. Filename: " +
                                           prefix.queueName("AttendedUi")),
              1u);
}

// On a file system that keeps no access lists a root role cannot let the
// console user in: its queue stays its owner's only, and it says so.
TEST(SharedMemoryDataLink, WhereNoAccessListIsKeptTheQueueStaysItsOwnersOnly) {
    testsupport::LogCapture capture;
    testsupport::QueuePrefix prefix;
    auto scripted = std::make_shared<testsupport::ScriptedSharedMemoryAccess>();
    scripted->refuseRestrictions(true);
    testsupport::ScopedInstall<macos::ISharedMemoryAccess> installed(scripted);
    QueueSharing::process().setConsoleUser(testsupport::kOtherUserId);
    auto attended = IDataLink::create(prefix.text(), "Attended");
    ASSERT_TRUE(attended->init(100, 16384));
    EXPECT_EQ(testsupport::fileMode(prefix.shmPath("Attended")), 0600u);
    const auto restrictions = scripted->restrictions();
    EXPECT_NE(std::find(restrictions.begin(), restrictions.end(), prefix.queueName("Attended") + " 65534"),
              restrictions.end());
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "unable to let the console user's processes reach ipc message queue '" +
                                           prefix.queueName("Attended") + "'"),
              1u);
}

}  // namespace
}  // namespace interprocess
