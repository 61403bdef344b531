/*
 * Puts a memory board and a file board through the same steps, then checks what concerns the file
 * alone: sharing it with a Python peer under a lock, its access mode, and the refusal of links and
 * of other users' files. The change count moves with clearContents and not with setString, so a
 * writer clears first and then sets its items. The last test uses the process-wide general board,
 * which setPasteboardFile moves to a file.
 */
#include "macos/Pasteboard.h"

#include "support/OtherUser.h"
#include "support/RunProgram.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace macos {
namespace {

using namespace std::chrono_literals;

const std::string kPeer = std::string(QUILLON_PEERS_DIR) + "/pasteboard_peer.py";

// lstat looks at the path itself and does not follow a link. The mask drops the file type and
// keeps the permission bits; a path that cannot be read gives 0, which no check here expects.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// What the peer reads: the text item and the change count.
std::string peerRead(const std::string& path) {
    std::string output;
    EXPECT_EQ(testsupport::runProgram({"/usr/bin/python3", kPeer, "read", path}, &output), 0);
    return output;
}

TEST(Pasteboard, BoardsCountClearsAndKeepTypesApart) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::function<std::shared_ptr<IPasteboard>()> make;
    } boards[] = {
        {"memory", [] { return IPasteboard::createInMemory(); }},
        {"file", [&dir] { return IPasteboard::createFileBacked(dir.file("board.json")); }},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b.name);
        auto board = b.make();
        // The board's file does not exist yet, and that counts as an empty board rather than an
        // error.
        EXPECT_EQ(board->changeCount(), 0);
        EXPECT_FALSE(board->stringForType(kPasteboardTypeString));
        EXPECT_EQ(board->clearContents(), 1);
        EXPECT_TRUE(board->setString("Grüße", kPasteboardTypeString));
        EXPECT_TRUE(board->setString("png bytes", "public.png"));
        EXPECT_EQ(board->changeCount(), 1);  // writing after a clear moves nothing
        // The "-" stands in for a missing item, so a failure shows up as a plain mismatch.
        EXPECT_EQ(board->stringForType(kPasteboardTypeString).value_or("-"), "Grüße");
        EXPECT_EQ(board->stringForType("public.png").value_or("-"), "png bytes");
        EXPECT_EQ(board->clearContents(), 2);
        EXPECT_FALSE(board->stringForType(kPasteboardTypeString));
    }
}

TEST(Pasteboard, FileBoardIsSharedWithAPeerUnderItsLock) {
    testsupport::TempDir dir;
    const std::string path = dir.file("board.json");
    auto board = IPasteboard::createFileBacked(path);
    board->clearContents();
    board->setString("from us", kPasteboardTypeString);
    // The peer prints the text and then the change count, which is 1 after our single clear.
    EXPECT_EQ(peerRead(path), "from us\n1\n");

    // The peer is halfway through its write, holding the lock: our read
    // waits for the whole of it rather than taking half a file.
    testsupport::Subprocess peer({"/usr/bin/python3", kPeer, "copy", path, "from the peer", "--hold-ms", "300"});
    // This line tells that the peer has the lock. Without waiting for it, our read could come
    // first and still see a count of 1.
    ASSERT_EQ(peer.readLine(10s).value_or(""), "holding");
    EXPECT_EQ(board->changeCount(), 2);
    EXPECT_EQ(board->stringForType(kPasteboardTypeString).value_or("-"), "from the peer");
}

TEST(Pasteboard, FileBoardIsItsOwnersOnly) {
    testsupport::TempDir dir;
    // With nothing masked, the 0600 below can only come from the board itself. The old mask is put
    // back straight after, since it applies to the whole process.
    const mode_t previous = ::umask(0);
    auto fresh = IPasteboard::createFileBacked(dir.file("fresh.json"));
    fresh->clearContents();
    ::umask(previous);
    EXPECT_EQ(modeOf(dir.file("fresh.json")), 0600u);

    // Ours but readable by others: narrowed before anything is read.
    const std::string wide = dir.write("wide.json", R"({"changeCount": 4, "items": {}})");
    ::chmod(wide.c_str(), 0644);
    // The 4 comes from the existing content, so the file is narrowed in place and not replaced by
    // an empty one.
    EXPECT_EQ(IPasteboard::createFileBacked(wide)->changeCount(), 4);
    EXPECT_EQ(modeOf(wide), 0600u);

    // Another user's board, or a link to one, is never used.
    const std::string theirs =
        dir.write("theirs.json", R"({"changeCount": 9, "items": {"public.utf8-plain-text": "secret"}})");
    // Giving a file to another user takes root's rights, so without them the test ends here with a
    // failure.
    ASSERT_EQ(::chown(theirs.c_str(), testsupport::kOtherUserId, testsupport::kOtherUserId), 0);
    ASSERT_EQ(::symlink(theirs.c_str(), dir.file("link.json").c_str()), 0);
    ASSERT_EQ(::symlink(wide.c_str(), dir.file("ourlink.json").c_str()), 0);
    // ourlink.json leads to wide.json, which was accepted when opened directly, so it is refused
    // for being a link alone. A refused board reads as empty, with a count of 0 instead of 9 or 4,
    // and reports each write as failed.
    for (const char* name : {"theirs.json", "link.json", "ourlink.json"}) {
        auto board = IPasteboard::createFileBacked(dir.file(name));
        EXPECT_EQ(board->changeCount(), 0) << name;
        EXPECT_FALSE(board->stringForType(kPasteboardTypeString)) << name;
        EXPECT_FALSE(board->setString("mine", kPasteboardTypeString)) << name;
    }
    // Compared as text, so a write through either the path or the link would show.
    EXPECT_EQ(testsupport::readFile(theirs), R"({"changeCount": 9, "items": {"public.utf8-plain-text": "secret"}})");
}

TEST(Pasteboard, GeneralBoardFollowsTheSetting) {
    testsupport::TempDir dir;
    // Other tests may have used this shared board already, so its count is not checked before the
    // switch.
    generalPasteboard().clearContents();
    generalPasteboard().setString("in memory", kPasteboardTypeString);
    setPasteboardFile(dir.file("board.json"));
    // The file is new, so counting starts from 0 and does not go on from the memory board.
    EXPECT_EQ(generalPasteboard().changeCount(), 0);
    generalPasteboard().clearContents();
    generalPasteboard().setString("on file", kPasteboardTypeString);
    EXPECT_EQ(peerRead(dir.file("board.json")), "on file\n1\n");
}

}  // namespace
}  // namespace macos
