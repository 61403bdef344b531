/*
 * Follows rows from the window's calls into the conversation and on to the cells that the table
 * displays. Chat, system and file rows take their texts and senders from the catalogue, the caller
 * or the file; a file row then changes with progress and gives way to a system row when its
 * transfer ends. The later tests cover row heights, which are measured on shared prototype cells,
 * the time shown under the mouse, and the cost of an append. Texts of the form "text N" are
 * catalogue entries.
 */
#include "ChatWindowTestSupport.h"

#include "macos/PreferredLanguages.h"
#include "macos/appkit/ProgressIndicator.h"
#include "ui/ChatMessageCellView.h"

#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace ui {
namespace {

using MessageType = Message::MessageType;

// The cell the list shows for the row.
std::shared_ptr<ChatMessageCellView> shownCell(macos::TableView& table, long row) {
    // Goes through the displayed rows, so a row scrolled out of sight gives null, as does a view
    // of another class.
    for (const auto& shown : table.displayedRows()) {
        if (shown.row == row) {
            return std::dynamic_pointer_cast<ChatMessageCellView>(shown.view);
        }
    }
    return nullptr;
}

TEST(MessageKind, OnlyZeroToThreeAreKinds) {
    const struct {
        std::int64_t value;
        std::optional<MessageType> kind;
        const char* cell;
    } cases[] = {
        {0, MessageType::own, "chatOwnPrototypeCell"},
        {1, MessageType::agent, "chatAgentPrototypeCell"},
        {2, MessageType::system, "systemPrototypeCell"},
        {3, MessageType::fileTransfer, "fileTransferPrototypeCell"},
        {4, std::nullopt, nullptr},
        {-1, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Message::messageTypeFromRawValue(c.value), c.kind);
        if (c.kind) {
            EXPECT_STREQ(Message::cellIdentifier(*c.kind), c.cell);
        }
    }
}

TEST_F(ChatWindowTest, ChatRowsShowTheCataloguesSenderWhateverTheCallerGave) {
    // The flag picks kind and sender: true gives an own row signed "text 8", false an agent row
    // signed "text 118"; "whoever" is dropped.
    window->addMessageWithMessage("Hallo 😀", "whoever", true, 1700000000123);
    window->addMessageWithMessage("Hi", "whoever", false, 1700000001000);
    ASSERT_EQ(window->conversation().size(), 2u);
    EXPECT_EQ(window->conversation()[0]->type, MessageType::own);
    EXPECT_EQ(window->conversation()[0]->sender, "text 8");
    EXPECT_EQ(window->conversation()[0]->text, "Hallo 😀");
    EXPECT_EQ(window->conversation()[0]->timestamp, 1700000000123);
    EXPECT_EQ(window->conversation()[1]->type, MessageType::agent);
    EXPECT_EQ(window->conversation()[1]->sender, "text 118");

    const auto cell = shownCell(*table(), 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->messageView()->stringValue(), "Hallo 😀");
    EXPECT_TRUE(cell->messageView()->wantsLayer());
    EXPECT_EQ(cell->messageView()->cornerRadius(), 4.0);
    EXPECT_EQ(cell->nameField()->stringValue(), "text 8");
    EXPECT_FALSE(table()->selectRow(0));
}

TEST_F(ChatWindowTest, SystemRowsFillTheirPlaceholdersInArgumentOrder) {
    // Arguments are put in one after the other, ${0} first, over the text as it then stands. With
    // {"${1}", "B"} the text becomes "text 76 ${1}" and then "text 76 B". Placeholders without an
    // argument stay, surplus arguments are ignored, and an id without a catalogue text gives a row
    // with empty text.
    const struct {
        const char* name;
        std::int64_t message;
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {"second placeholder first", 1, {"A", "B"}, "text 69 B A"},
        {"a placeholder without argument stays", 2, {"A"}, "text 36 A ${1}"},
        {"brought in by an earlier argument", 3, {"${1}", "B"}, "text 76 B"},
        {"no placeholder", 4, {"unused"}, "text 119"},
        {"an id the catalogue lacks", 8, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument is 7 here and 0 below; the row is of the system kind either way.
        window->addSystemMessageWithType(7, c.message, 42, c.args);
        const auto& row = window->conversation().back();
        EXPECT_EQ(row->type, MessageType::system);
        EXPECT_EQ(row->text, c.text);
        EXPECT_EQ(row->sender, "system");
        EXPECT_EQ(row->timestamp, 42);
    }
    // Five rows from the cases above. The loop adds three more, at rows to rows + 2, so the last
    // cell is looked up at rows + 2.
    const std::size_t rows = window->conversation().size();
    // The other messages map to 63, 86 and 26.
    for (const std::int64_t message : {5, 6, 7}) {
        window->addSystemMessageWithType(0, message, 0, {});
    }
    EXPECT_EQ(rowTexts().back(), "text 26");
    EXPECT_EQ(window->conversation()[rows]->text, "text 63");
    // Outside 1 to 8 no row.
    window->addSystemMessageWithType(0, 0, 0, {});
    window->addSystemMessageWithType(0, 9, 0, {});
    EXPECT_EQ(window->conversation().size(), rows + 3);

    const auto cell = shownCell(*table(), static_cast<long>(rows + 2));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->systemMessageView()->stringValue(), "text 26");
    EXPECT_EQ(cell->systemMessageView()->backgroundColor(), macos::Color::clear());
}

// Installs a send handler first, because without one addFileWithFilePath() adds no row.
class FileRowTest : public ChatWindowTest {
protected:
    FileRowTest() {
        window->setFileSendRequestHandlerWithCallback([this](const std::string& file) { requested.push_back(file); });
    }
    // The cell of the first file row, or null when the conversation has none or it isn't
    // displayed.
    std::shared_ptr<ChatMessageCellView> fileCell() {
        for (std::size_t row = 0; row < window->conversation().size(); ++row) {
            if (window->conversation()[row]->type == MessageType::fileTransfer) {
                return shownCell(*table(), static_cast<long>(row));
            }
        }
        return nullptr;
    }

    testsupport::TempDir files;
    std::vector<std::string> requested;
};

TEST_F(FileRowTest, AFileRowShowsItsBytesAndFollowsItsProgress) {
    const std::string path = files.write("Bericht.pdf", std::string(2048, 'x'));
    window->addFileWithFilePath(path, 77);
    EXPECT_EQ(requested, std::vector<std::string>{path});
    ASSERT_EQ(window->conversation().size(), 1u);
    const auto& row = window->conversation()[0];
    // Before any progress the sizes are rounded in decimal units: 2048 bytes are 2.048 KB, shown
    // as 2 KB. From the first update on the text holds plain byte counts.
    EXPECT_EQ(row->text, "Zero KB / 2 KB");
    EXPECT_EQ(row->sender, "Bericht.pdf");
    EXPECT_EQ(row->timestamp, 77);
    ASSERT_TRUE(row->fileSendProgressInfo);
    EXPECT_EQ(row->fileSendProgressInfo->filePath, path);
    EXPECT_EQ(row->fileSendProgressInfo->fileSize, 2048);

    window->updateFileProgressWithFilePath(path, 1024);
    EXPECT_EQ(row->text, "1024 / 2048 bytes");
    const auto cell = fileCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->messageView()->stringValue(), "1024 / 2048 bytes");
    EXPECT_EQ(cell->fileTransferProgress()->maxValue(), 2048.0);
    EXPECT_DOUBLE_EQ(cell->fileTransferProgress()->fraction(), 0.5);
    EXPECT_EQ(cell->nameField()->stringValue(), "Bericht.pdf");

    // Another path's progress leaves the bytes and still writes the text.
    window->updateFileProgressWithFilePath(path + ".other", 2000);
    EXPECT_EQ(row->fileSendProgressInfo->bytesSent, 1024);
    EXPECT_EQ(row->text, "1024 / 2048 bytes");
}

TEST_F(FileRowTest, AFileOverFourGibibytesShowsItsFullByteCounts) {
    const std::string path = files.file("large.iso");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 5 GiB is 5368709120, above the 32-bit limit of 4294967295, and so is the progress of 4.5 GiB
    // below. Cut to 32 bits the text would read 536870912 / 1073741824. The LL keeps the
    // multiplication itself from overflowing int.
    const off_t size = 5LL * 1024 * 1024 * 1024;
    ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: no disk taken
    ::close(fd);
    window->addFileWithFilePath(path, 0);
    ASSERT_EQ(window->conversation().size(), 1u);
    // 5368709120 / 10^9 = 5.3687, rounded to 5.37.
    EXPECT_EQ(window->conversation()[0]->text, "Zero KB / 5.37 GB");
    window->updateFileProgressWithFilePath(path, 4831838208);
    EXPECT_EQ(window->conversation()[0]->text, "4831838208 / 5368709120 bytes");
}

TEST_F(FileRowTest, TheEndOfTheTransferReplacesTheRowByASystemRowNamingTheFile) {
    // Both rounds use the same window, so the second starts with three rows already there; that is
    // why the last three texts are compared.
    for (const bool success : {true, false}) {
        SCOPED_TRACE(success ? "finished" : "failed");
        const std::string path = files.write("a b.txt", "12345");
        window->addMessageWithMessage("before", "", false, 0);
        window->addFileWithFilePath(path, 0);
        window->addMessageWithMessage("after", "", false, 0);
        if (success) {
            // With a file row present the name comes from that row, so the path given here doesn't
            // show in the text.
            window->fileTransferFinishedWithFilePath("/whatever");
        } else {
            window->fileTransferFailedWithFilePath("/whatever");
        }
        const std::vector<std::string> texts = rowTexts();
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
                  (std::vector<std::string>{"before", "after", success ? "text 1 a b.txt" : "text 0 a b.txt"}));
        EXPECT_EQ(window->conversation().back()->type, MessageType::system);
        EXPECT_EQ(window->conversation().back()->timestamp, 0);
    }
    // Without a file row the end is still told, naming the path's file.
    window->fileTransferFinishedWithFilePath("/Users/alice/nothing.txt");
    EXPECT_EQ(rowTexts().back(), "text 1 nothing.txt");
    // Progress that finds no file row leaves the last row's text as it was.
    window->updateFileProgressWithFilePath("/Users/alice/nothing.txt", 3);
    EXPECT_EQ(rowTexts().back(), "text 1 nothing.txt");
}

// Nothing to send (a folder, a file gone): no file row and no request, and
// the user reads that the file was not sent.
TEST_F(FileRowTest, AFileWithoutASizeIsToldAsNotSentAndWithoutAHandlerGivesNoRow) {
    window->addFileWithFilePath(files.file("missing.txt"), 0);
    window->addFileWithFilePath(files.path(), 0);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"text 0 missing.txt",
                                                    "text 0 " + std::filesystem::path(files.path()).filename().string()}));
    EXPECT_TRUE(requested.empty());

    // Without a handler neither the good file nor the missing one leaves a trace; the two rows are
    // those from above.
    window->setFileSendRequestHandlerWithCallback(nullptr);
    window->addFileWithFilePath(files.write("x.txt", "x"), 0);
    window->addFileWithFilePath(files.file("missing.txt"), 0);
    EXPECT_EQ(window->conversation().size(), 2u);
}

TEST_F(ChatWindowTest, RowHeightsComeFromThePrototypesAtTheColumnsWidth) {
    window->addMessageWithMessage("short", "", false, 0);
    window->addMessageWithMessage(std::string(400, 'w'), "", false, 0);
    window->addSystemMessageWithType(0, 4, 0, {});
    const double shortRow = window->heightOfRow(*table(), 0);
    const double longRow = window->heightOfRow(*table(), 1);
    EXPECT_GT(shortRow, MainWindowController::kFallbackRowHeight / 4);
    // 400 characters wrap into several lines at 400 - 80 points.
    EXPECT_GE(longRow - shortRow, 5 * macos::TextField::kLineHeight);
    // The list shows its rows at those heights.
    const auto& shown = table()->displayedRows();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].height, longRow);

    // The cells' texts wrap inside the margins the layout leaves.
    const auto cell = shownCell(*table(), 2);
    ASSERT_TRUE(cell);
    // A system cell also gives up the width of its time and 20 points more, unlike the chat cell
    // below, which has 320.
    EXPECT_EQ(cell->systemMessageView()->preferredMaxLayoutWidth(),
              400 - 80 - cell->timestamp()->intrinsicContentWidth() - 20);
    EXPECT_EQ(shownCell(*table(), 0)->messageView()->preferredMaxLayoutWidth(), 400 - 80);
}

TEST_F(ChatWindowTest, RowsHeightIsSixtyWithoutColumnsOrWithoutAPrototype) {
    window->addMessageWithMessage("one", "", true, 0);
    // A table without columns.
    macos::TableView bare;
    MainWindowController::clearPrototypeCells();
    EXPECT_EQ(window->heightOfRow(bare, 0), 60);

    // A resource whose table lacks the own cell: that kind has no prototype.
    std::string resource = testsupport::readFile(ui.resources().file("MainWindowController.window.json"));
    const std::string own = "\"chatOwnPrototypeCell\"";
    resource.replace(resource.find(own), own.size(), "\"somethingElse\"");
    ui.resources().write("Lacking.window.json", resource);
    // Cells are shared between windows, so an own cell left from the fixture's window could stand
    // in for the missing one.
    MainWindowController::clearPrototypeCells();
    auto lacking = MainWindowController::create("Lacking");
    lacking->setLocalizationWithLoc(std::make_shared<LocalizationWrapper>("en"));
    lacking->showWindow();
    lacking->addMessageWithMessage("mine", "", true, 0);
    lacking->addMessageWithMessage("theirs", "", false, 0);
    auto lackingTable =
        std::dynamic_pointer_cast<macos::TableView>(lacking->window()->findView("messageTableView"));
    EXPECT_EQ(lacking->heightOfRow(*lackingTable, 0), 60);
    // The agent cell is still there, so its row is measured and doesn't fall back to 60.
    EXPECT_NE(lacking->heightOfRow(*lackingTable, 1), 60);
}

TEST_F(ChatWindowTest, TheTimeShowsWhileTheMouseIsOverTheRow) {
    // In this notation the sign counts westwards, so XST-2 is two hours ahead of UTC.
    // 1700000000123 ms is 22:13:20 UTC, hence 00:13 the next day, and German writes it on the
    // 24-hour clock.
    testsupport::ScopedTimeZone zone("XST-2");
    macos::setPreferredLanguages({"de-DE"});
    window->addMessageWithMessage("hello", "", false, 1700000000123);
    const auto cell = shownCell(*table(), 0);
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->trackingAreas().size(), 1u);
    EXPECT_EQ(cell->trackingAreas()[0].options, 0x81u);
    EXPECT_EQ(cell->timestamp()->stringValue(), "00:13");
    EXPECT_TRUE(cell->timestamp()->isHidden());
    cell->mouseEntered();
    EXPECT_FALSE(cell->timestamp()->isHidden());
    cell->mouseExited();
    EXPECT_TRUE(cell->timestamp()->isHidden());
    macos::resetPreferredLanguages();
}

TEST_F(ChatWindowTest, AnAppendMeasuresOnlyTheRowsInSight) {
    const auto list = table();
    for (int i = 0; i < 400; ++i) {
        // heightRequests() is a running total, so the difference before and after is the cost of
        // one append.
        const std::size_t asked = list->heightRequests();
        if (i % 2 == 0) {
            window->addMessageWithMessage("message " + std::to_string(i), "", i % 4 == 0, i);
        } else {
            window->addSystemMessageWithType(0, 4, i, {});
        }
        // The rows that fit the list's 360 points, never the whole list.
        EXPECT_LE(list->heightRequests() - asked, 20u) << i;
    }
    EXPECT_EQ(list->numberOfRows(), 400);
    // Row 399 in sight shows that the list has followed the appended rows to its end, and a first
    // row above 370 that at most 29 are displayed.
    EXPECT_EQ(list->displayedRows().back().row, 399);
    EXPECT_GT(list->displayedRows().front().row, 370);
}

}  // namespace
}  // namespace ui
