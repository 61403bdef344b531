// The shared-memory stand-in on real objects in /dev/shm: the rights it sets
// and reads back, as another user finds them.
#include "macos/SharedMemoryAccess.h"

#include "support/OtherUser.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Objects named from a prefix of their own, removed when it goes.
class SharedObjects {
public:
    ~SharedObjects() {
        for (const auto& name : _made) {
            ::shm_unlink(("/" + name).c_str());
        }
    }
    std::string make(const std::string& suffix, mode_t mode) {
        const std::string name = prefix + suffix;
        const int fd = ::shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, mode);
        EXPECT_GE(fd, 0) << name;
        ::fchmod(fd, mode);
        ::close(fd);
        _made.push_back(name);
        return name;
    }

    const std::string prefix =
        "qtacl" + std::to_string(::getpid()) + "x" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_";

private:
    std::vector<std::string> _made;
};

// Whether the user can open the object for reading and writing.
bool userOpens(int uid, const std::string& name) {
    testsupport::Subprocess shell(
        testsupport::asUser(uid, {"/bin/sh", "-c", "exec 3<>/dev/shm/" + name + " && echo opened || echo refused"}));
    const auto line = shell.readLine(10s);
    shell.wait(10s);
    return line == std::string("opened");
}

TEST(SharedMemoryAccess, LetsInTheOwnerAndTheOneUserGivenAndReadsItBack) {
    SharedObjects objects;
    const auto access = macos::ISharedMemoryAccess::create();
    const std::string queue = objects.make("Attended", 0666);
    const auto before = access->access(queue);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->owner, ::geteuid());
    EXPECT_TRUE(before->groupOrOthers);

    ASSERT_TRUE(access->restrictTo(queue, static_cast<std::uint32_t>(testsupport::kOtherUserId)));
    auto after = access->access(queue);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->users, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(testsupport::kOtherUserId)}));
    EXPECT_FALSE(after->groupOrOthers);

    // Only the owner again: the user's entry goes, the mode is the owner's.
    ASSERT_TRUE(access->restrictTo(queue, std::nullopt));
    after = access->access(queue);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->users.empty());
    EXPECT_FALSE(after->groupOrOthers);
    struct stat facts {};
    ASSERT_EQ(::stat(("/dev/shm/" + queue).c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);

    EXPECT_FALSE(access->access(objects.prefix + "Missing").has_value());
    EXPECT_FALSE(access->restrictTo(objects.prefix + "Missing", std::nullopt));
    std::vector<std::string> names = access->namesStartingWith(objects.prefix);
    EXPECT_EQ(names, (std::vector<std::string>{queue}));
}

TEST(SharedMemoryAccess, AnotherUserFindsTheRightsItSets) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run programs as other users";
    }
    SharedObjects objects;
    const auto access = macos::ISharedMemoryAccess::create();
    const std::string queue = objects.make("Unattended", 0600);
    EXPECT_FALSE(userOpens(testsupport::kOtherUserId, queue));
    ASSERT_TRUE(access->restrictTo(queue, static_cast<std::uint32_t>(testsupport::kOtherUserId)));
    EXPECT_TRUE(userOpens(testsupport::kOtherUserId, queue));
    EXPECT_FALSE(userOpens(testsupport::kThirdUserId, queue));
    ASSERT_TRUE(access->restrictTo(queue, static_cast<std::uint32_t>(testsupport::kThirdUserId)));
    EXPECT_FALSE(userOpens(testsupport::kOtherUserId, queue));
    EXPECT_TRUE(userOpens(testsupport::kThirdUserId, queue));

    // Another user's object is not this process's to change.
    const std::string theirs = objects.make("UnattendedUi", 0666);
    ASSERT_EQ(::chown(("/dev/shm/" + theirs).c_str(), testsupport::kOtherUserId, testsupport::kOtherUserId), 0);
    EXPECT_FALSE(access->restrictTo(theirs, std::nullopt));
    const auto found = access->access(theirs);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->owner, static_cast<std::uint32_t>(testsupport::kOtherUserId));
    EXPECT_TRUE(found->groupOrOthers);
}

// The access of an object as the kernel grants it: a list whose mask the
// mode took away lets no one in, and a mode without a list lets in whom it
// says. The identity tells an object made anew under the name.
TEST(SharedMemoryAccess, ReadsTheRightsTheKernelGrantsAndWhichObjectTheNameLeadsTo) {
    SharedObjects objects;
    const auto access = macos::ISharedMemoryAccess::create();
    const std::string queue = objects.make("Attended", 0600);
    const std::string path = "/dev/shm/" + queue;
    const auto user = static_cast<std::uint32_t>(testsupport::kOtherUserId);
    ASSERT_TRUE(access->restrictTo(queue, user));
    const auto shared = access->access(queue);
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->users, (std::vector<std::uint32_t>{user}));

    const struct {
        mode_t mode;
        std::vector<std::uint32_t> users;
        bool groupOrOthers;
    } cases[] = {
        {0600, {}, false},     // the mask is gone: the user named is shut out
        {0640, {user}, false}, // the mask lets the user read again
        {0604, {}, true},      // everyone may read
    };
    for (const auto& expected : cases) {
        ASSERT_EQ(::chmod(path.c_str(), expected.mode), 0);
        const auto found = access->access(queue);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->users, expected.users) << std::oct << expected.mode;
        EXPECT_EQ(found->groupOrOthers, expected.groupOrOthers) << std::oct << expected.mode;
        EXPECT_EQ(found->identity, shared->identity);
    }
    if (testsupport::canRunAsOtherUser()) {
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_FALSE(userOpens(testsupport::kOtherUserId, queue));
    }

    ASSERT_EQ(::shm_unlink(("/" + queue).c_str()), 0);
    const int made = ::shm_open(("/" + queue).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(made, 0);
    ::close(made);
    const auto anew = access->access(queue);
    ASSERT_TRUE(anew.has_value());
    EXPECT_NE(anew->identity, shared->identity);
    EXPECT_TRUE(anew->users.empty());
    EXPECT_FALSE(anew->groupOrOthers);
}

// What stands at a name that a process wants for an object of its own goes,
// unless it is a plain object of the process's user, and nothing is followed
// on the way: what a link leads to, from the name or from inside a folder
// there, stays as it was.
TEST(SharedMemoryAccess, RemovesWhatIsNoObjectOfTheOwnUserWithoutFollowingIt) {
    SharedObjects objects;
    const auto access = macos::ISharedMemoryAccess::create();
    testsupport::TempDir elsewhere;
    const std::string target = elsewhere.write("precious", "kept");
    const auto path = [&](const std::string& suffix) { return "/dev/shm/" + objects.prefix + suffix; };
    const bool root = ::geteuid() == 0;
    const auto other = root ? static_cast<uid_t>(testsupport::kOtherUserId) : ::geteuid();

    const std::string own = objects.make("Own", 0600);
    EXPECT_EQ(access->removeForeign(own), std::nullopt);
    EXPECT_EQ(access->removeForeign(objects.prefix + "Missing"), std::nullopt);
    // A name that leads out of the folder is none.
    EXPECT_EQ(access->removeForeign("../tmp"), std::nullopt);

    ASSERT_EQ(::symlink(target.c_str(), path("Link").c_str()), 0);
    ASSERT_EQ(::mkdir(path("Folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("Folder/inner").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(target.c_str(), path("Folder/inner/link").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), path("Folder/dir").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("Fifo").c_str(), 0666), 0);
    const struct {
        const char* suffix;
        macos::ForeignObject::Kind kind;
    } cases[] = {
        {"Link", macos::ForeignObject::Kind::Link},
        {"Folder", macos::ForeignObject::Kind::Folder},
        {"Fifo", macos::ForeignObject::Kind::Other},
        {"Theirs", macos::ForeignObject::Kind::Plain},
    };
    if (root) {
        const std::string theirs = objects.make("Theirs", 0666);
        ASSERT_EQ(::chown(path("Theirs").c_str(), other, other), 0);
        ASSERT_EQ(::lchown(path("Link").c_str(), other, other), 0);
    }
    for (const auto& c : cases) {
        if (!root && std::string(c.suffix) == "Theirs") {
            continue;
        }
        SCOPED_TRACE(c.suffix);
        const auto removed = access->removeForeign(objects.prefix + c.suffix);
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(removed->kind, c.kind);
        EXPECT_TRUE(removed->removed);
        struct stat facts {};
        EXPECT_NE(::lstat(path(c.suffix).c_str(), &facts), 0);
    }
    EXPECT_EQ(testsupport::readFile(target), "kept");
    struct stat facts {};
    EXPECT_EQ(::stat(elsewhere.path().c_str(), &facts), 0);
    EXPECT_EQ(::stat(("/dev/shm/" + own).c_str(), &facts), 0);
}

// Whatever can change which object a watched name leads to, or who may use
// it, is told once; what happens to other objects is not.
TEST(SharedMemoryAccess, WatchTellsEveryChangeOfAWatchedObjectOrItsRights) {
    SharedObjects objects;
    const auto access = macos::ISharedMemoryAccess::create();
    const std::string queue = objects.make("Attended", 0600);
    const std::string path = "/dev/shm/" + queue;
    const auto watch = access->watch();
    EXPECT_FALSE(watch->add(objects.prefix + "Missing"));
    ASSERT_TRUE(watch->add(queue));
    const std::string other = objects.make("AttendedUi", 0600);
    ASSERT_EQ(::chmod(("/dev/shm/" + other).c_str(), 0640), 0);
    EXPECT_FALSE(watch->changed());

    const bool root = ::geteuid() == 0;
    const struct {
        const char* label;
        std::function<void()> change;
    } changes[] = {
        {"mode", [&] { ASSERT_EQ(::chmod(path.c_str(), 0640), 0); }},
        {"shared", [&] { ASSERT_TRUE(access->restrictTo(queue, static_cast<std::uint32_t>(testsupport::kOtherUserId))); }},
        {"owner", [&] { ASSERT_EQ(::chown(path.c_str(), root ? testsupport::kOtherUserId : ::geteuid(), -1), 0); }},
        {"replaced", [&] { ASSERT_EQ(::rename(("/dev/shm/" + other).c_str(), path.c_str()), 0); }},
        {"renamed", [&] { ASSERT_EQ(::rename(path.c_str(), (path + "Old").c_str()), 0); }},
        {"removed", [&] { ASSERT_EQ(::shm_unlink(("/" + queue + "Old").c_str()), 0); }},
    };
    for (const auto& change : changes) {
        change.change();
        EXPECT_TRUE(watch->changed()) << change.label;
        EXPECT_FALSE(watch->changed()) << change.label;
        // Whatever the name leads to now, as a sender looks again.
        watch->add(std::string(change.label) == "renamed" ? queue + "Old" : queue);
        watch->changed();
    }
}

}  // namespace
