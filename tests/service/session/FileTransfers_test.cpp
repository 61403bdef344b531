// Files between the Mac and the technician: the backend's transfer events,
// the technician's file browser and the transfers the user starts.
#include "BackendPeer.h"
#include "SessionControllerFixture.h"

#include "service/session/protocol/MessageComposer.h"

#include "interprocess/IpcMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace sessiontest {
namespace {

using Level = common::ILogger::Level;
using Names = std::vector<std::string>;
using Status = common::FileTransferStatus;
using std::chrono::milliseconds;
namespace composer = quillon::service::messagecomposer;
namespace ipcmessages = interprocess::ipcmessages;
namespace p = sessiontest::peer;

std::string uploadStarted(const std::string& guid, const std::string& fields) {
    return p::liveEvent(p::fileTransferEvent("ft-" + guid, 1, R"("guid":")" + guid + R"(",)" + fields));
}

std::string transferEvent(int kind, const std::string& guid, const std::string& extra = "") {
    return p::liveEvent(p::fileTransferEvent("ft-" + guid, kind, R"("guid":")" + guid + '"' + extra));
}

std::string folderRequest(const std::string& path) {
    return p::backendMessage(
        9, p::fileBrowserCommand(1, p::table("FileTransfer.FileBrowserCommands.FolderContentRequest",
                                             R"("path":)" + p::quoted(path))));
}

std::string fileRequest(const std::string& path) {
    return p::backendMessage(9, p::fileBrowserCommand(2, p::table("FileTransfer.FileBrowserCommands.SendFileRequest",
                                                                  R"("path":)" + p::quoted(path))));
}

std::string permissionRequest() {
    return p::backendMessage(9, p::fileBrowserCommand(3, p::table("FileTransfer.FileBrowserCommands.PermissionRequest")));
}

class FileTransfersTest : public SessionControllerTest {
protected:
    FileTransfersTest() {
        // A file of the user's, announced to the backend once the session is
        // picked up.
        common::FileTransferInfo own;
        own.guid = "g-own";
        own.path = "/Users/anna/notes.txt";
        own.name = "notes.txt";
        own.size = 2048;
        own.transferType = common::TransferType::Chat;
        fileManager.table[own.guid] = own;
        fileManager.files["/Users/anna/notes.txt"] = 2048;
    }

    void pickedUpSession() {
        create();
        connect();
        pickUp();
        controller->requestSendFileTransferGuid(fileManager.table.at("g-own"));
        settle();
        clearRecords();
    }

    // The user's file offered and confirmed by the backend: its upload runs.
    bool confirmedUpload() {
        const auto buffers = p::encode({uploadStarted("g-own", R"("name":"notes.txt","sizeKiB":2,"source":0)")});
        pickedUpSession();
        connection->reportMessage(buffers[0]);
        settle();
        clearRecords();
        return fileManager.uploads.size() == 1U;
    }

    std::vector<common::FileTransferInfo> itemsSent() const {
        std::vector<common::FileTransferInfo> infos;
        for (const auto& item : sentToUi<ipcmessages::FileTransferItem>()) {
            infos.push_back(item.info);
        }
        return infos;
    }
};

TEST_F(FileTransfersTest, TransferEventsUpdateTheRecordAndTellTheUserInterface) {
    const auto buffers = p::encode({
        uploadStarted("g-tech", R"("name":"disk.img","sizeKiB":4194304,"autoDownload":false,"source":1)"),
        uploadStarted("g-own", R"("name":"notes.txt","sizeKiB":2,"source":0)"),
        transferEvent(2, "g-tech"),
        transferEvent(4, "g-tech", R"(,"cancelledBy":1)"),
        transferEvent(4, "g-own", R"(,"cancelledBy":0)"),
        transferEvent(5, "g-own"),
        p::liveEvent(p::sessionEvent("ft-none", 0, 14, p::table("FileTransfer.FileTransferEvents.FileTransferEventPayload"))),
    });
    pickedUpSession();

    // The technician's file: a new record, its size the backend's KiB.
    connection->reportMessage(buffers[0]);
    settle();
    const common::FileTransferInfo tech = fileManager.table.at("g-tech");
    EXPECT_EQ(tech.sender, "Ben");
    EXPECT_EQ(tech.name, "disk.img");
    EXPECT_EQ(tech.path, "disk.img");
    EXPECT_EQ(tech.size, 4194304) << "4 GiB in KiB, unchanged";
    EXPECT_EQ(tech.transferType, common::TransferType::Chat);
    EXPECT_FALSE(tech.isAutoDownload);
    EXPECT_TRUE(fileManager.uploads.empty()) << "the technician's file is not the Mac's to upload";

    // The user's own file: the backend's confirmation starts the upload.
    connection->reportMessage(buffers[1]);
    settle();
    EXPECT_EQ(fileManager.table.at("g-own").path, "/Users/anna/notes.txt") << "the prepared record stays";
    ASSERT_EQ(fileManager.uploads.size(), 1U);
    EXPECT_EQ(fileManager.uploads[0].guid, "g-own");

    for (std::size_t index = 2; index < buffers.size(); ++index) {
        connection->reportMessage(buffers[index]);
    }
    settle();
    const auto items = itemsSent();
    ASSERT_EQ(items.size(), 6U);
    const std::vector<std::tuple<std::string, Status, std::string>> expected = {
        {"g-tech", Status::Started, ""},   {"g-own", Status::Started, ""},   {"g-tech", Status::Finished, ""},
        {"g-tech", Status::Cancelled, "Ben"}, {"g-own", Status::Cancelled, ""}, {"g-own", Status::Finished, ""},
    };
    for (std::size_t index = 0; index < items.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(items[index].guid, std::get<0>(expected[index]));
        EXPECT_EQ(items[index].status, std::get<1>(expected[index]));
        EXPECT_EQ(items[index].cancelledBy, std::get<2>(expected[index]));
    }
    EXPECT_EQ(fileManager.table.at("g-own").status, Status::Finished) << "the technician's download arrived";
    EXPECT_EQ(logged(Level::Warning), Names{"Empty file guid received with file transfer event."});
}

// Upload progress comes on the transfer's thread and reaches the record on
// the controller's; the end of the upload is reported to the backend.
TEST_F(FileTransfersTest, AnUploadReportsItsProgressOnTheControllersQueueAndItsEnd) {
    ASSERT_TRUE(confirmedUpload());

    std::thread transfer([this] { fileManager.uploads[0].onProgress({2048, 512, "/Users/anna/notes.txt"}); });
    transfer.join();
    EXPECT_TRUE(fileManager.progressThreads.empty());
    settle();
    ASSERT_EQ(fileManager.progressThreads.size(), 1U);
    EXPECT_EQ(fileManager.progressThreads[0], std::this_thread::get_id());
    EXPECT_EQ(fileManager.table.at("g-own").progress, 512);

    fileManager.uploads[0].onDone(fileManager.table.at("g-own"));
    ASSERT_EQ(connection->sent().size(), 1U);
    EXPECT_EQ(connection->sent()[0], composer::ComposeUploadFinishedMessage("S-1", "g-own"));
}

// An upload that does not go through ends for both sides at once: the
// backend hears it cancelled by this side, the user sees it failed.
TEST_F(FileTransfersTest, AFailedUploadIsCancelledAtTheBackendAndShownAsFailed) {
    ASSERT_TRUE(confirmedUpload());

    fileManager.uploads[0].onFailed(fileManager.table.at("g-own"));
    settle();
    EXPECT_EQ(connection->sent(), std::vector<Bytes>{composer::ComposeCancelledMessage("S-1", "g-own")});
    ASSERT_EQ(itemsSent().size(), 1U);
    EXPECT_EQ(itemsSent()[0].status, Status::Failed);
    EXPECT_EQ(itemsSent()[0].path, "/Users/anna/notes.txt");
    EXPECT_EQ(fileManager.table.at("g-own").status, Status::Failed);
}

// The backend's UploadStarted from the Mac's side confirms a file the user
// offered: it uploads a file this side prepared, once, and never one whose
// path only the backend's message names.
TEST_F(FileTransfersTest, TheBackendsConfirmationUploadsOnlyAFilePreparedHereAndOnlyOnce) {
    fileManager.files["/Users/anna/Documents/tax.pdf"] = 4096;
    const auto buffers = p::encode({
        uploadStarted("g-unknown", R"("name":"/Users/anna/Documents/tax.pdf","sizeKiB":4,"source":0)"),
        uploadStarted("g-own", R"("name":"notes.txt","sizeKiB":2,"source":0)"),
        uploadStarted("guid-1", R"("name":"tax.pdf","sizeKiB":4,"source":0)"),
    });
    pickedUpSession();
    connection->reportMessage(buffers[0]);
    settle();
    EXPECT_TRUE(fileManager.uploads.empty()) << "nothing the user offered";
    EXPECT_EQ(itemsSent().size(), 1U) << "the user interface still hears of the transfer";

    connection->reportMessage(buffers[1]);
    connection->reportMessage(buffers[1]);
    settle();
    ASSERT_EQ(fileManager.uploads.size(), 1U) << "a repeated confirmation uploads the file once";
    EXPECT_EQ(fileManager.uploads[0].guid, "g-own");

    // An offer the user took back before the confirmation stays here.
    controller->onFileSendRequested("/Users/anna/Documents/tax.pdf");
    settle();
    controller->onFileSendCancelled("guid-1");
    connection->reportMessage(buffers[2]);
    settle();
    EXPECT_EQ(fileManager.uploads.size(), 1U);
}

TEST_F(FileTransfersTest, ADownloadOfTheUsersFileIsShownAsRunningEverySecondUntilItEnds) {
    common::FileTransferInfo browsed = fileManager.table.at("g-own");
    browsed.guid = "g-browsed";
    browsed.transferType = common::TransferType::FileBrowser;
    fileManager.table[browsed.guid] = browsed;
    common::FileTransferInfo empty = fileManager.table.at("g-own");
    empty.guid = "g-empty";
    empty.size = 0;
    fileManager.table[empty.guid] = empty;
    const auto buffers = p::encode({transferEvent(3, "g-own"), transferEvent(5, "g-own"),
                                    transferEvent(3, "g-browsed"), transferEvent(3, "g-empty")});
    pickedUpSession();

    connection->reportMessage(buffers[0]);
    advance(milliseconds(990));
    ASSERT_EQ(itemsSent().size(), 1U) << "the event's own report";
    EXPECT_EQ(itemsSent()[0].status, Status::InProgress);
    advance(milliseconds(2000));
    ASSERT_EQ(itemsSent().size(), 3U) << "one more every second";
    EXPECT_EQ(itemsSent()[2].status, Status::InProgress);
    EXPECT_EQ(itemsSent()[2].guid, "g-own");

    // Once the download is over, the transfer is no longer shown as running.
    connection->reportMessage(buffers[1]);
    advance(milliseconds(3000));
    ASSERT_EQ(itemsSent().size(), 4U);
    EXPECT_EQ(itemsSent()[3].status, Status::Finished);
    EXPECT_EQ(itemsSent()[3].name, "notes.txt");
    clearRecords();

    // A file the technician's browser asked for, and an empty one, are only
    // reported by their event.
    connection->reportMessage(buffers[2]);
    connection->reportMessage(buffers[3]);
    advance(milliseconds(3000));
    EXPECT_EQ(itemsSent().size(), 2U);
}

TEST_F(FileTransfersTest, ARepeatedDownloadStartKeepsOneOfferRunning) {
    const auto buffers = p::encode({transferEvent(3, "g-own"), transferEvent(5, "g-own")});
    pickedUpSession();
    connection->reportMessage(buffers[0]);
    connection->reportMessage(buffers[0]);
    advance(milliseconds(990));
    ASSERT_EQ(itemsSent().size(), 2U) << "each event's own report";
    advance(milliseconds(3000));
    EXPECT_EQ(itemsSent().size(), 5U) << "one offer a second, not two";

    // Once that offer has ended, a new download of the file has its own.
    connection->reportMessage(buffers[1]);
    advance(milliseconds(2000));
    fileManager.table.at("g-own").status = Status::Started;
    clearRecords();
    connection->reportMessage(buffers[0]);
    advance(milliseconds(3500));
    EXPECT_EQ(itemsSent().size(), 4U);
}

TEST_F(FileTransfersTest, TheFileBrowserIsServedOnlyWhilePickedUpAndAfterTheUserGrantedIt) {
    fileManager.files["/Users/anna/a.txt"] = 10;
    const auto buffers = p::encode({folderRequest("/Users/anna"), fileRequest("/Users/anna/a.txt"),
                                    permissionRequest(), p::liveEvent(p::holdEvent("h", 1)),
                                    p::liveEvent(p::returnedEvent("r", 2))});
    const auto& folder = buffers[0];
    const auto& file = buffers[1];
    common::FMFolderContent denied;
    denied.path = "/Users/anna";
    denied.status = 2;
    const auto refused = composer::ComposeFolderContentMessage(denied);
    // What a request now gets: a refusal, or a listing and a file asked of
    // the file manager.
    int prepared = 0;
    const auto served = [&](bool allowed) {
        clearRecords();
        const std::size_t listings = fileManager.listings.size();
        connection->reportMessage(folder);
        connection->reportMessage(file);
        settle();
        if (allowed) {
            EXPECT_EQ(fileManager.listings.size(), listings + 1);
            ASSERT_EQ(connection->sent().size(), 1U);
            EXPECT_EQ(connection->sent()[0],
                      composer::ComposeUploadStartedMessage("S-1", fileManager.table.at(
                                                                       "guid-" + std::to_string(++prepared))));
        } else {
            EXPECT_EQ(fileManager.listings.size(), listings);
            EXPECT_EQ(connection->sent(), std::vector<Bytes>{refused});
        }
    };
    create();
    connect();
    {
        SCOPED_TRACE("before a technician picked up");
        served(false);
    }
    pickUp();
    {
        SCOPED_TRACE("before the user was asked");
        served(false);
    }

    clearRecords();
    connection->reportMessage(buffers[2]);
    settle();
    EXPECT_EQ(connection->sent().front(),
              composer::ComposeFileBrowserPermissionResponse(ISessionController::FileBrowserPermission::Pending));
    EXPECT_EQ(client.calls, (Names{"fileBrowserPermission", "pauseRc"}));
    {
        SCOPED_TRACE("while the question is open");
        served(false);
    }
    controller->onFileBrowserPermissionResponse(false);
    settle();
    {
        SCOPED_TRACE("granted");
        served(true);
    }
    ASSERT_EQ(fileManager.listings.size(), 1U);
    EXPECT_EQ(fileManager.listings[0].first, "/Users/anna");
    EXPECT_EQ(fileManager.table.at("guid-1").transferType, common::TransferType::FileBrowser);

    // The listing answers on a thread of its own; the answer goes out from
    // the controller's queue.
    clearRecords();
    common::FMFolderContent content;
    content.path = "/Users/anna";
    content.entries = {{"Music", -1, -1, true}, {"a.txt", 10, 1700000000, false}};
    std::thread lister([&] { fileManager.listings[0].second(content); });
    lister.join();
    EXPECT_TRUE(connection->sent().empty()) << "not from the listing's thread";
    settle();
    EXPECT_EQ(connection->sent(), std::vector<Bytes>{composer::ComposeFolderContentMessage(content)});

    connection->reportMessage(buffers[3]);
    settle();
    {
        SCOPED_TRACE("on hold");
        served(false);
    }
    connection->reportMessage(buffers[4]);
    settle();
    {
        SCOPED_TRACE("back from hold");
        served(true);
    }
    connection->reportMessage(buffers[2]);
    settle();
    controller->onFileBrowserPermissionResponse(true);
    settle();
    {
        SCOPED_TRACE("asked again and declined");
        served(false);
    }
    EXPECT_EQ(logged(Level::Warning).size(), 10U) << "each refusal is logged";
}

TEST_F(FileTransfersTest, TransfersTheUserStartsCancelsAndAccepts) {
    pickedUpSession();
    controller->onFileSendRequested("/Users/anna/notes.txt");
    controller->onFileSendRequested("/Users/anna/Documents");
    settle();
    ASSERT_EQ(fileManager.table.count("guid-1"), 1U);
    EXPECT_EQ(fileManager.table.at("guid-1").transferType, common::TransferType::Chat);
    EXPECT_EQ(connection->sent(),
              std::vector<Bytes>{composer::ComposeUploadStartedMessage("S-1", fileManager.table.at("guid-1"))});
    // What the file manager does not send (a folder here) is never announced,
    // and the user sees at once that it was not sent.
    ASSERT_EQ(itemsSent().size(), 1U);
    EXPECT_EQ(itemsSent()[0].status, Status::Failed);
    EXPECT_EQ(itemsSent()[0].path, "/Users/anna/Documents");
    EXPECT_EQ(itemsSent()[0].name, "Documents");
    EXPECT_EQ(itemsSent()[0].sender, "");
    clearRecords();

    // Cancelling tells the backend and ends the upload itself.
    controller->onFileSendCancelled("guid-1");
    settle();
    EXPECT_EQ(connection->sent(), std::vector<Bytes>{composer::ComposeCancelledMessage("S-1", "guid-1")});
    EXPECT_EQ(fileManager.cancelled, Names{"guid-1"});
    clearRecords();

    // Accepting a file downloads it, then tells the backend.
    fileManager.table["g-tech"].guid = "g-tech";
    controller->onFileDownloadRequested("g-tech", "/Users/anna/Downloads/disk.img");
    settle();
    ASSERT_EQ(fileManager.downloads.size(), 1U);
    EXPECT_EQ(fileManager.downloads[0].guid, "g-tech");
    EXPECT_EQ(fileManager.downloads[0].path, "/Users/anna/Downloads/disk.img");
    EXPECT_EQ(connection->sent(), std::vector<Bytes>{composer::ComposeDownloadStartedMessage("S-1", "g-tech")});

    // The file manager's table is the main thread's: progress from the
    // transfer's thread waits for the controller's queue.
    std::thread transfer([this] { fileManager.downloads[0].onProgress({100, 40, "/Users/anna/Downloads/disk.img"}); });
    transfer.join();
    EXPECT_TRUE(fileManager.progressThreads.empty());
    settle();
    EXPECT_EQ(fileManager.progressThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(fileManager.table.at("g-tech").progress, 40);
}

// The file manager may call back after the session is gone.
TEST_F(FileTransfersTest, CallbacksAfterTheControllerIsGoneDoNothing) {
    pickedUpSession();
    controller->onFileDownloadRequested("g-own", "/tmp/x");
    settle();
    controller->unsubscribe(&client);
    controller.reset();
    ASSERT_EQ(fileManager.downloads.size(), 1U);
    fileManager.downloads[0].onProgress({100, 40, "/tmp/x"});
    EXPECT_TRUE(fileManager.progressThreads.empty());
}

}  // namespace
}  // namespace sessiontest
