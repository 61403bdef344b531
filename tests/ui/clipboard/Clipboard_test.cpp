/*
 * Drives Clipboard on virtual time against a board that counts its changes and reads, and checks
 * what reaches the delegate. While sync is on, a poll reads the board's change count every 100 ms,
 * so the tests place copies before, between and even during polls by how far they advance the
 * scheduler. One test uses a file-backed board instead and lets a Python program copy into it, as
 * another process would.
 */
#include "ui/clipboard/Clipboard.h"

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/CountingPasteboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;

class RecordingDelegate final : public IClipboardDelegate {
public:
    void onClipboardTextChanged(const std::string& text) override { reported.push_back(text); }
    std::vector<std::string> reported;
};

class ClipboardTest : public ::testing::Test {
protected:
    // Uses the scheduler the fixture holds at the time of the call, so a case that has replaced it
    // gets a clipboard on the new one. The delegate is a fixture member and outlives the clipboard
    // a test keeps locally.
    std::unique_ptr<Clipboard> makeClipboard() {
        auto clipboard = std::make_unique<Clipboard>(scheduler->getTaskQueue("clipboard"));
        clipboard->setDelegate(&delegate);
        return clipboard;
    }

    std::shared_ptr<testsupport::CountingPasteboard> board = std::make_shared<testsupport::CountingPasteboard>();
    // Declared after board because members are initialised in that order and this one takes it.
    testsupport::ScopedGeneralPasteboard installed{board};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    RecordingDelegate delegate;
};

TEST_F(ClipboardTest, ReportsOnlyTheUsersOwnTextWhileOn) {
    using Step = std::function<void(Clipboard&, testsupport::CountingPasteboard&)>;
    const Step on = [](Clipboard& c, testsupport::CountingPasteboard&) { c.enableClipboardSync(true); };
    const Step off = [](Clipboard& c, testsupport::CountingPasteboard&) { c.enableClipboardSync(false); };
    const auto write = [](std::string text) {
        return Step([text](Clipboard& c, testsupport::CountingPasteboard&) { c.setTextToClipboard(text); });
    };
    // The type defaults to text; another type, such as public.png, makes a change that holds no
    // text to report.
    const auto copy = [](std::string text, std::string type = macos::kPasteboardTypeString) {
        return Step([text, type](Clipboard&, testsupport::CountingPasteboard& b) { b.userCopies(text, type); });
    };
    // Reaches the scheduler through the fixture and not through a copy, so it advances the one
    // made for the current case.
    const Step poll = [this](Clipboard&, testsupport::CountingPasteboard&) { scheduler->advance(100ms); };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> reported;
        std::optional<std::string> boardText;  // nothing: no text on the board
        // Each user copy, each accepted write and each emptying adds one. In the last case
        // switching off empties the board (1) and the private copy follows (2); a write ignored
        // while off leaves 0.
        std::int64_t changeCount;
    } cases[] = {
        {"own writes are not echoed",
         {on, poll, write("from the technician"), poll, poll},
         {},
         "from the technician",
         1},
        {"writes while off are ignored", {write("ignored"), on, poll}, {}, std::nullopt, 0},
        {"text copied before enabling is not reported", {copy("before"), on, poll, poll}, {}, "before", 1},
        {"a non-text change is not reported, the next text is",
         {on, poll, copy("image bytes", "public.png"), poll, copy("after"), poll, poll},
         {"after"},
         "after",
         2},
        {"off after on empties the board", {on, poll, copy("mine"), poll, off, poll}, {"mine"}, "", 2},
        {"off after off leaves the board", {copy("kept"), off, poll}, {}, "kept", 1},
        {"two changes in one interval report the later text once",
         {on, poll, copy("first"), copy("second"), poll, poll},
         {"second"},
         "second",
         2},
        {"nothing is reported while off", {on, poll, off, copy("private"), poll, poll}, {}, "private", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto caseBoard = std::make_shared<testsupport::CountingPasteboard>();
        testsupport::ScopedGeneralPasteboard caseInstalled{caseBoard};
        // The last queue's end quits a scheduler: each case has its own.
        scheduler = testsupport::VirtualTimeScheduler::create();
        // One delegate serves all the cases, so the reports of the case before must go.
        delegate.reported.clear();
        // Declared after caseInstalled and so destroyed before it, while the case's board is still
        // in place.
        auto clipboard = makeClipboard();
        for (const Step& step : c.steps) {
            step(*clipboard, *caseBoard);
        }
        EXPECT_EQ(delegate.reported, c.reported);
        EXPECT_EQ(caseBoard->stringForType(macos::kPasteboardTypeString), c.boardText);
        EXPECT_EQ(caseBoard->changeCount(), c.changeCount);
    }
}

TEST_F(ClipboardTest, EnablingAgainKeepsOnePollTask) {
    auto clipboard = makeClipboard();
    clipboard->enableClipboardSync(true);
    clipboard->enableClipboardSync(false);
    clipboard->enableClipboardSync(true);
    // Taken after the switching, so that reads made by the switching itself do not count. A second
    // poll task would give 20 reads in the second that follows instead of 10.
    const int before = board->countReads();
    scheduler->advance(1000ms);
    EXPECT_EQ(board->countReads() - before, 10);  // one read of the count per 100 ms

    // Off, the task stays and only reschedules itself.
    clipboard->enableClipboardSync(false);
    const int whileOff = board->countReads();
    scheduler->advance(1000ms);
    EXPECT_EQ(board->countReads(), whileOff);
    clipboard->enableClipboardSync(true);
    // Copied after sync is back on and before the next poll, so a single interval is enough to
    // report it.
    board->userCopies("back on");
    scheduler->advance(100ms);
    EXPECT_EQ(delegate.reported, (std::vector<std::string>{"back on"}));
}

// A copy made while the poll reads the text is the board's next change, not
// one already seen.
TEST_F(ClipboardTest, ACopyMadeWhileTheTextIsReadIsReportedAtTheNextPoll) {
    auto clipboard = makeClipboard();
    clipboard->enableClipboardSync(true);
    scheduler->advance(100ms);
    board->userCopies("first");
    board->userCopiesAfterNextRead("second");
    // Room for two polls: "second" lands on the board while the first one reads "first", and the
    // next one reports it.
    scheduler->advance(200ms);
    EXPECT_EQ(delegate.reported, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ClipboardTest, APeerCopyingIntoTheBoardFileIsSeenWithinTwoPolls) {
    testsupport::TempDir dir;
    const std::string path = dir.file("board.json");
    // Replaces the counting board for this test. It is declared before the clipboard, so the
    // clipboard is destroyed first.
    testsupport::ScopedGeneralPasteboard fileBoard{macos::IPasteboard::createFileBacked(path)};
    auto clipboard = makeClipboard();
    clipboard->enableClipboardSync(true);
    scheduler->advance(100ms);
    // Must succeed, as without the peer's copy there is nothing for the polls to find.
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/pasteboard_peer.py",
                                       "copy", path, "copied next door"}),
              0);
    scheduler->advance(200ms);
    EXPECT_EQ(delegate.reported, (std::vector<std::string>{"copied next door"}));

    // What the technician sends lands in the file for the peer, unreported.
    clipboard->setTextToClipboard("from the technician");
    std::string peerSees;
    testsupport::runProgram(
        {"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/pasteboard_peer.py", "read", path}, &peerSees);
    EXPECT_EQ(peerSees, "from the technician\n2\n");
    scheduler->advance(200ms);
    // Still the peer's copy alone: two more polls have not reported the clipboard's own write.
    EXPECT_EQ(delegate.reported.size(), 1u);
}

TEST_F(ClipboardTest, DestructionEndsThePollTask) {
    // Another queue keeps the scheduler ticking once the clipboard's is gone.
    auto otherQueue = scheduler->getTaskQueue("other");
    auto clipboard = makeClipboard();
    clipboard->enableClipboardSync(true);
    // Destroyed with sync still on, the state in which a poll task left behind would go on reading
    // the board.
    clipboard.reset();
    const int after = board->countReads();
    // Time for five polls, none of which may read the count.
    scheduler->advance(500ms);
    EXPECT_EQ(board->countReads(), after);
}

}  // namespace
}  // namespace quillon::ui
