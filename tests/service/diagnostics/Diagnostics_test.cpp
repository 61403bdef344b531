// The diagnostics commands, typed as technician's chat lines into a session
// controller that a technician has picked up; the replies are the chat lines
// it then sends to the backend.
#include "service/session/SessionControllerFixture.h"

#include "service/diagnostics/Diagnostics.h"

#include "common/params/CommandLineParams.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"
#include "common/safestore/ISafeStore.h"
#include "interprocess/IpcMessage.h"
#include "service/session/protocol/MessageComposer.h"

#include "support/LogCount.h"
#include "support/MemoryParams.h"
#include "support/ParamValues.h"
#include "support/TempDir.h"
#include "support/service/StubRcApplication.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sessiontest {
namespace {

using Level = common::ILogger::Level;
using Lines = std::vector<std::string>;
namespace ipcmessages = interprocess::ipcmessages;
namespace composer = quillon::service::messagecomposer;

// Stands in for remote control and records what reaches it, in order, so a test can compare whole
// lists. The messages are kept word for word; the two video setters become readable text.
class FakeRcApplication final : public testsupport::StubRcApplication {
public:
    void processMessage(const std::string& message) override { messages.push_back(message); }
    // The call is recorded before the answer is given, so a refused call shows up in the list too.
    // The values 300 and 2500 become "bandwidth(300, 2500)".
    bool setVideoBandwidthEstimate(std::int32_t minKbps, std::int32_t maxKbps) override {
        calls.push_back("bandwidth(" + std::to_string(minKbps) + ", " + std::to_string(maxKbps) + ")");
        return accepts;
    }
    bool setVideoMaxQuantization(std::int32_t maxQp) override {
        calls.push_back("maxQp(" + std::to_string(maxQp) + ")");
        return accepts;
    }

    Lines messages;
    Lines calls;
    // The answer of both video setters. A test turns it to false to reach the path where remote
    // control refuses and a warning is logged.
    bool accepts = true;
};

// The texts of the chat lines among the messages to the backend.
Lines chatLines(const std::vector<Bytes>& sent) {
    Lines lines;
    for (const auto& bytes : sent) {
        const auto* message = applet::GetMessage(bytes.data());
        // A FlatBuffers union accessor gives null when the payload is of another kind, so messages
        // that are no session command are passed over instead of being misread.
        const auto* command = message->payload_as_QuillonProtocol_Session_SessionCommands_SessionCommandPayload();
        if (command != nullptr && command->command_as_SendChatMessage() != nullptr) {
            lines.push_back(command->command_as_SendChatMessage()->message()->str());
        }
    }
    return lines;
}

// A diagnostics command's text as JSON, to compare without caring how the
// serializer spells it.
std::string diagCommand(const ipcmessages::DiagnosticsCommand& command) {
    // Wrapped the same way as what is sent to remote control, so the result can be compared
    // directly with the raw strings in FakeRcApplication::messages.
    return interprocess::IpcMessage::ToString(ipcmessages::DiagCommand{command});
}

// Brings a session to the picked-up state and puts a diagnostics object beside it. A test types a
// line with type(), which returns the chat replies; the other effects are read from the members:
// parameters, blocked, crashes, rcApplication and the file manager.
class DiagnosticsTest : public SessionControllerTest {
protected:
    void SetUp() override {
        // A start-up value on the command line outranks the parameter file.
        parameters.addLayer(std::make_unique<common::CommandLineParams>(
                                std::vector<std::string>{"service", "-Lang", "de", "-PINCODE", "482913"}),
                            4);
        // The layer with the higher number wins, so the command line at 4 hides this file at 2.
        // Values set later land in params.json, even for a key that a higher layer hides.
        parameters.addLayer(std::make_unique<common::JsonFileParams>(folder.file("params.json"), false), 2);
        parameters.setValue("SessionId", "S-1");
        parameters.setValue("HostId", "host-key-material");
        parameters.setValue("Salt", "0123456789abcdef");
        // Only the stored value. The logger itself is not at 2: get_log_level answers 0 until a
        // set_log_level command has run.
        parameters.setValue("LogLevel", "2");

        // The session is brought up first, since commands are taken from a technician who has
        // picked it up. makeDiagnostics() dereferences the controller and therefore comes last.
        create();
        connect();
        accept();
        pickUp();
        makeDiagnostics();
    }

    // Diagnostics was given the controller, the parameters and the file manager by reference, and
    // its callbacks point at this fixture. It goes first, while all of them are still alive.
    void TearDown() override { diagnostics.reset(); }

    // Replaces the actions that would hurt a test run: a block is noted instead of slept, a crash
    // is counted instead of carried out. The callbacks capture this, so the object must not
    // outlive the fixture.
    void makeDiagnostics() {
        quillon::service::IDiagnostics::Environment environment;
        environment.logFolder = [this] { return boost::filesystem::path(logs.path()); };
        environment.block = [this](std::chrono::seconds duration) { blocked.push_back(duration); };
        environment.crash = [this] { ++crashes; };
        diagnostics = quillon::service::IDiagnostics::create(*controller, parameters, ipc, rcApplication, fileManager,
                                                             std::move(environment));
    }

    // The technician types the line; the chat lines the Mac answers with.
    // What went to the user interface stays recorded.
    Lines type(const std::string& line,
               sessionevents::MessageSource source = sessionevents::MessageSource::Technician) {
        // Cleared before each line, so the returned replies belong to this line alone.
        connection->clearRecords();
        // Each typed line gets a fresh event id: "c-1", then "c-2" and so on. The rejoin test
        // relies on the first one being "c-1" when it sends that same event again.
        connection->reportMessage(chatLine(line, "c-" + std::to_string(++lineCount), source));
        settle();
        return chatLines(connection->sent());
    }

    // The diagnostics commands sent to the user interface.
    Lines diagCommandsToUi() const {
        // The list grows over the whole test, because type() does not clear what went to the user
        // interface. An expectation on it therefore covers every line typed so far.
        Lines commands;
        for (const auto& command : sentToUi<ipcmessages::DiagCommand>()) {
            commands.push_back(diagCommand(command.command));
        }
        return commands;
    }

    testsupport::TempDir folder;
    // Kept apart from folder, so that a link placed here can point at a file outside the log
    // folder.
    testsupport::TempDir logs;
    common::Params parameters;
    std::shared_ptr<FakeRcApplication> rcApplication = std::make_shared<FakeRcApplication>();
    // The durations diagnostics asked to block for, in order. A request that must not block leaves
    // no entry.
    std::vector<std::chrono::seconds> blocked;
    int crashes = 0;
    int lineCount = 0;
    std::unique_ptr<quillon::service::IDiagnostics> diagnostics;
};

// The complete expected help, one chat line per command, in byte order: '?' (0x3F) sorts before
// the letters, and "set_param" before "sim_mainthread_stuck". Commands that run but are hidden,
// such as sim_crash_ui, are left out on purpose; a new public command has to be added at its
// sorted place.
const Lines kHelp = {"/diag ?",         "/diag get_applet_version",  "/diag get_log_level", "/diag get_param",
                     "/diag help",      "/diag list_params",         "/diag logupload",     "/diag set_log_level",
                     "/diag set_param", "/diag sim_mainthread_stuck"};

TEST_F(DiagnosticsTest, OnlyATechniciansLiveLineWithTheExactPrefixIsACommand) {
    struct Case {
        std::string line;
        sessionevents::MessageSource source;
        Lines replies;
    };
    const auto technician = sessionevents::MessageSource::Technician;
    // The prefix is "/diag" with one space, in lower case and at the very start. What follows is
    // split at spaces, and tabs are then trimmed from each word: "\thelp\t" becomes "help", while
    // a lone tab becomes an empty name. Words after a complete command are ignored.
    const std::vector<Case> cases = {
        {"/diag", technician, {}},
        {"/diaghelp", technician, {}},
        {" /diag help", technician, {}},
        {"/DIAG help", technician, {}},
        {"/Diag help", technician, {}},
        {"/diag ", technician, {}},
        {"/diag     ", technician, {}},
        {"/diag nosuch", technician, {}},
        {"/diag HELP", technician, {}},
        // A tab is no separator: trimmed away it leaves an empty command.
        {"/diag \t help", technician, {}},
        {"/diag help", sessionevents::MessageSource::Customer, {}},
        {"/diag    help   extra", technician, kHelp},
        {"/diag \thelp\t", technician, kHelp},
    };
    // Nothing is said in the chat about an unknown command, so an empty reply alone cannot tell an
    // ignored line from an unknown command. The log counts below make that difference.
    for (const auto& c : cases) {
        EXPECT_EQ(type(c.line, c.source), c.replies) << "'" << c.line << "'";
    }
    const Lines debug = logged(Level::Debug);
    const auto count = [&debug](const std::string& text) { return std::count(debug.begin(), debug.end(), text); };
    EXPECT_EQ(count("diagnostics request received: '/diag '"), 1);
    // No technician's case is spelled exactly like this, so a single hit could only come from the
    // customer's line.
    EXPECT_EQ(count("diagnostics request received: '/diag help'"), 0) << "the customer's own line";
    EXPECT_EQ(count("unknown command: 'nosuch'"), 1);
    EXPECT_EQ(count("unknown command: 'HELP'"), 1);
    // The one hit comes from the lone tab. The two lines with nothing but spaces after the prefix
    // hold no word at all and are not reported as unknown commands.
    EXPECT_EQ(count("unknown command: ''"), 1);
}

TEST_F(DiagnosticsTest, ControlCharactersOfALineAreShownEscapedInTheLog) {
    // A line end would otherwise start a line of the log file that looks
    // like one of the program's own, and an escape sequence recolour it.
    EXPECT_EQ(type("/diag nosuch\n2031-01-01 [Fatal] forged\x1b[0m\r\x7f"), Lines{});
    // Words are split at spaces only, so the line end stays inside the key. The chat reply returns
    // it unchanged; only the log entry shows it escaped.
    EXPECT_EQ(type("/diag set_param Host\nId x"), Lines{"set_param Host\nId not allowed"});
    const Lines debug = logged(Level::Debug);
    const Lines warnings = logged(Level::Warning);
    const auto count = [](const Lines& lines, const std::string& text) {
        return std::count(lines.begin(), lines.end(), text);
    };
    // Caret notation flips bit 0x40 of the character: line feed 0x0A becomes 'J' (0x4A), escape
    // 0x1B becomes '[', carriage return 0x0D becomes 'M' and delete 0x7F becomes '?' (0x3F).
    EXPECT_EQ(count(debug, "diagnostics request received: "
                           "'/diag nosuch^J2031-01-01 [Fatal] forged^[[0m^M^?'"),
              1);
    EXPECT_EQ(count(debug, "unknown command: 'nosuch^J2031-01-01'"), 1);
    EXPECT_EQ(count(warnings, "set_param refused for key 'Host^JId'"), 1);
}

TEST_F(DiagnosticsTest, HelpListsThePublicCommandsInByteOrderWhileHiddenOnesStillRun) {
    EXPECT_EQ(type("/diag help"), kHelp);
    EXPECT_EQ(type("/diag ?"), kHelp);
    EXPECT_EQ(type("/diag get_applet_version"), Lines{"applet_version == 1.0.0.1"});
    EXPECT_EQ(type("/diag get_log_level"), Lines{"get_log_level == 0"});

    // Missing from kHelp, yet it runs: the user interface gets the crash command, and the chat
    // gets no reply.
    EXPECT_EQ(type("/diag sim_crash_ui"), Lines{});
    EXPECT_EQ(diagCommandsToUi(), Lines{diagCommand(ipcmessages::SimulateCrash{})});
}

TEST_F(DiagnosticsTest, MissedLinesOfARejoinRunNoCommand) {
    // The first line typed in this test, so its event id is "c-1", the id repeated in the missed
    // events below.
    EXPECT_EQ(type("/diag get_applet_version"), Lines{"applet_version == 1.0.0.1"});
    connection->reportDisconnected(true);
    settle();
    connection->reportConnected();
    settle();
    clearRecords();
    // The rejoin brings the line answered before and one never seen live.
    const auto rejoin = backendMessage([](flatbuffers::FlatBufferBuilder& b) {
        // The pick-up event comes first, and the session must be picked up again after the rejoin.
        // "c-1" was already answered, "c-old" was never seen; neither may run, so knowing the old
        // ids would not be enough to decide.
        const std::vector<flatbuffers::Offset<sessionevents::SessionEventPayload>> missed = {
            sessionevents::CreateSessionEventPayloadDirect(b, "ev-pick", 1, "S-1",
                                                           sessionevents::SessionEvent::PickedUp,
                                                           sessionevents::CreatePickedUpDirect(b, "Ben").Union()),
            sessionevents::CreateSessionEventPayloadDirect(
                b, "c-1", 2, "S-1", sessionevents::SessionEvent::ChatMessageReceived,
                sessionevents::CreateChatMessageReceivedDirect(b, sessionevents::MessageSource::Technician,
                                                               "/diag get_applet_version")
                    .Union()),
            sessionevents::CreateSessionEventPayloadDirect(
                b, "c-old", 3, "S-1", sessionevents::SessionEvent::ChatMessageReceived,
                sessionevents::CreateChatMessageReceivedDirect(b, sessionevents::MessageSource::Technician,
                                                               "/diag help")
                    .Union()),
        };
        return std::make_pair(backend::Payload::ConnectToSessionAccepted,
                              backend::CreateConnectToSessionAcceptedDirect(b, "S-1", &missed).Union());
    });
    connection->reportMessage(rejoin);
    settle();
    ASSERT_EQ(state(), State::PickedUp);
    EXPECT_EQ(chatLines(connection->sent()), Lines{});
    // Lines typed live after the rejoin run again, so the silence above is not a session that
    // stopped listening.
    EXPECT_EQ(type("/diag get_log_level"), Lines{"get_log_level == 0"});
}

TEST_F(DiagnosticsTest, SetLogLevelAcceptsTraceToFatalAndTellsTheUserInterfaceAndRemoteControl) {
    // Two kinds of refusal: text that is no whole 32-bit number cannot be parsed, such as
    // 4294967296 (2^32), while 6 parses but lies above Fatal, which is 5.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"/diag set_log_level", "set_log_level, invalid arguments"},
        {"/diag set_log_level three", "set_log_level, unable to parse"},
        {"/diag set_log_level 3x", "set_log_level, unable to parse"},
        {"/diag set_log_level 4294967296", "set_log_level, unable to parse"},
        {"/diag set_log_level 6", "set_log_level, invalid value"},
        // Minus one wraps to the largest level.
        {"/diag set_log_level -1", "set_log_level, invalid value"},
    };
    for (const auto& [line, reply] : refused) {
        EXPECT_EQ(type(line), Lines{reply}) << line;
    }
    // Checked after all refused lines together: none of them reached the user interface or remote
    // control.
    EXPECT_EQ(diagCommandsToUi(), Lines{});
    EXPECT_EQ(rcApplication->messages, Lines{});

    // One accepted level has four effects: the logger changes, the LogLevel parameter is stored,
    // and the same command goes to the user interface and to remote control. Level 3 is Warning,
    // counting from Trace at 0.
    EXPECT_EQ(type("/diag    set_log_level    3   "), Lines{"set_log_level == 3"});
    EXPECT_EQ(type("/diag get_log_level"), Lines{"get_log_level == 3"});
    EXPECT_EQ(parameters.getValue("LogLevel", ""), "3");
    const std::string command = diagCommand(ipcmessages::SetLogLevel{Level::Warning});
    EXPECT_EQ(diagCommandsToUi(), Lines{command});
    EXPECT_EQ(rcApplication->messages, Lines{command});

    EXPECT_EQ(type("/diag set_log_level +5"), Lines{"set_log_level == 5"});
}

TEST_F(DiagnosticsTest, ParametersAreListedAndReadButSecretsNeverReachTheChat) {
    parameters.setValue("Encrypted", "c2VjcmV0cw==");
    // Names are merged from both layers and sorted; Lang and PINCODE come from the command line.
    // Secret parameters are listed by name, and only their values are withheld.
    EXPECT_EQ(type("/diag list_params"),
              Lines{"list_params Encrypted, HostId, Lang, LogLevel, PINCODE, Salt, SessionId"});

    // Lookup ignores case: "lang" finds Lang, and the reply repeats the spelling typed. The check
    // for secrets has to ignore case as well, or "pincode" would read out PINCODE. A secret gets
    // the same reply as a key that does not exist.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/diag get_param", "get_param invalid arguments"},
        {"/diag get_param Lang", "get_param Lang == de"},
        {"/diag get_param SessionId extra", "get_param SessionId == S-1"},
        {"/diag get_param Nothing", "get_param no value for key"},
        {"/diag get_param lang", "get_param lang == de"},
        {"/diag get_param Salt", "get_param no value for key"},
        {"/diag get_param Encrypted", "get_param no value for key"},
        {"/diag get_param HostId", "get_param no value for key"},
        {"/diag get_param PinCode", "get_param no value for key"},
        {"/diag get_param pincode", "get_param no value for key"},
    };
    for (const auto& [line, reply] : cases) {
        EXPECT_EQ(type(line), Lines{reply}) << line;
    }
}

TEST_F(DiagnosticsTest, SetParamWritesOnlyTheParametersDiagnosticsNeed) {
    // What the secure store holds must stay readable by the next start,
    // which builds the store from the parameters as they are then.
    const auto bytesOf = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const std::map<std::string, std::string> credentials{{"ProxyPassword", "hunter2"}};
    ASSERT_TRUE(common::ISafeStore::create(parameters, bytesOf(parameters.getValue("HostId", "")),
                                           bytesOf(parameters.getValue("Salt", "")))
                    ->saveStore(credentials));
    // Taken after the store was saved, so the snapshot includes whatever saving wrote into the
    // parameters.
    const auto before = testsupport::paramValues(parameters);

    // Unlike reading, writing compares the name exactly: "loglevel" is refused although LogLevel
    // is allowed. A name without a value counts as invalid arguments, not as an empty value.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"/diag set_param", "set_param invalid arguments"},
        {"/diag set_param ChatEnabled", "set_param invalid arguments"},
        {"/diag set_param Salt 0000000000000000", "set_param Salt not allowed"},
        {"/diag set_param Encrypted AAAA", "set_param Encrypted not allowed"},
        {"/diag set_param HostId other", "set_param HostId not allowed"},
        {"/diag set_param SessionId S-2", "set_param SessionId not allowed"},
        {"/diag set_param loglevel 0", "set_param loglevel not allowed"},
    };
    for (const auto& [line, reply] : refused) {
        EXPECT_EQ(type(line), Lines{reply}) << line;
    }
    EXPECT_EQ(testsupport::paramValues(parameters), before);
    // A new store is built from the current HostId and Salt, as the next start would do. Had
    // either been overwritten, the saved credentials could no longer be read back this way.
    EXPECT_EQ(common::ISafeStore::create(parameters, bytesOf(parameters.getValue("HostId", "")),
                                         bytesOf(parameters.getValue("Salt", "")))
                  ->loadStore(),
              credentials);

    EXPECT_EQ(type("/diag set_param ChatEnabled 1 extra"), Lines{"set_param ChatEnabled == 1"});
    EXPECT_EQ(type("/diag set_param TestLoggerProcessFailedNetwork 1"),
              Lines{"set_param TestLoggerProcessFailedNetwork == 1"});
    EXPECT_EQ(type("/diag set_param LogLevel 4"), Lines{"set_param LogLevel == 4"});
    EXPECT_EQ(parameters.getValue("ChatEnabled", ""), "1");
}

TEST_F(DiagnosticsTest, SetParamAnswersWithTheValueTheProcessWillUse) {
    // Layer 6 lies above both the file and the first command line, so its value 1 stays in force
    // whatever is written below it.
    parameters.addLayer(
        std::make_unique<common::CommandLineParams>(std::vector<std::string>{"service", "-LogLevel", "1"}), 6);
    EXPECT_EQ(type("/diag set_param LogLevel 4"), Lines{"set_param LogLevel == 1"});
    // A second reader opened on the same path shows that the 4 was written to the file, although
    // the reply named the 1 still in force.
    common::JsonFileParams file(folder.file("params.json"), true);
    EXPECT_EQ(file.getValue("LogLevel", ""), "4");
}

TEST_F(DiagnosticsTest, LogUploadOffersEveryLogFileOfTheFolder) {
    // Only service.log and ui.log qualify: the ending must be ".log" in lower case, and the file
    // must lie directly in the folder. Each gets size 10, the length of "log lines\n".
    for (const std::string name :
         {"service.log", "ui.log", "old.LOG", "service.log.1", "notes.txt", "inner/deep.log"}) {
        fileManager.files[logs.write(name, "log lines\n")] = 10;
    }
    // A folder whose name ends like a log. It is entered in files as well, so its absence from the
    // table cannot be put down to a missing entry.
    boost::filesystem::create_directory(logs.file("folder.log"));
    fileManager.files[logs.file("folder.log")] = 0;
    // A link in the folder names a file the folder does not hold: the
    // parameter file with its keys, any other file, or a log offered already.
    const std::vector<std::pair<std::string, std::string>> links = {
        {"params.log", folder.file("params.json")},
        {"elsewhere.log", folder.write("private.txt", "not a log\n")},
        {"again.log", logs.file("service.log")},
        {"dangling.log", folder.file("gone.log")},
    };
    for (const auto& [name, target] : links) {
        boost::filesystem::create_symlink(target, logs.file(name));
        fileManager.files[logs.file(name)] = 10;
    }

    EXPECT_EQ(type("/diag logupload"), Lines{});
    std::vector<std::string> offered;
    std::vector<Bytes> announced;
    // The table is ordered by guid, which says nothing about the paths. Both lists are therefore
    // sorted before they are compared.
    for (const auto& [guid, record] : fileManager.table) {
        offered.push_back(record.path);
        EXPECT_EQ(record.transferType, common::TransferType::Logs);
        announced.push_back(composer::ComposeUploadStartedMessage("S-1", record));
    }
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (Lines{logs.file("service.log"), logs.file("ui.log")}));
    std::sort(announced.begin(), announced.end());
    auto sent = connection->sent();
    std::sort(sent.begin(), sent.end());
    // The whole list of sent messages is compared, so there is exactly one announcement for each
    // offered file and nothing else, not even a chat line.
    EXPECT_EQ(sent, announced);
}

TEST_F(DiagnosticsTest, LogUploadOfAFolderThatCannotBeReadOffersNothing) {
    diagnostics.reset();
    const std::string missing = logs.file("gone");
    // Only the log folder is set here, and it names a path that is never created. A test using
    // this environment must not type commands that block or crash.
    quillon::service::IDiagnostics::Environment environment;
    environment.logFolder = [missing] { return boost::filesystem::path(missing); };
    diagnostics = quillon::service::IDiagnostics::create(*controller, parameters, ipc, rcApplication, fileManager,
                                                         std::move(environment));
    EXPECT_EQ(type("/diag logupload"), Lines{});
    EXPECT_TRUE(fileManager.table.empty());
}

TEST_F(DiagnosticsTest, MainThreadStuckBlocksOnlyForAPositiveNumberOfSeconds) {
    EXPECT_EQ(type("/diag sim_mainthread_stuck"),
              Lines{"Missing argument: time in seconds for how long the applet needs to be stuck"});
    EXPECT_EQ(type("/diag sim_mainthread_stuck soon"), Lines{"sim_mainthread_stuck, unable to parse"});
    // Zero and negative numbers parse, so there is no error reply, but block is not called for
    // them.
    EXPECT_EQ(type("/diag sim_mainthread_stuck 0"), Lines{});
    EXPECT_EQ(type("/diag sim_mainthread_stuck -4"), Lines{});
    EXPECT_TRUE(blocked.empty());
    EXPECT_EQ(type("/diag sim_mainthread_stuck 7"), Lines{});
    EXPECT_EQ(blocked, std::vector<std::chrono::seconds>{std::chrono::seconds(7)});

    // A slip of the keyboard must not hold the session and everything else
    // on its thread for days: the hold ends after five minutes.
    blocked.clear();
    EXPECT_EQ(type("/diag sim_mainthread_stuck 300"), Lines{});
    // The largest 32-bit number still parses and is cut to 300 seconds; 300 itself passes
    // unchanged. Together the two lines pin the limit.
    EXPECT_EQ(type("/diag sim_mainthread_stuck 2147483647"), Lines{});
    EXPECT_EQ(blocked, (std::vector<std::chrono::seconds>{std::chrono::seconds(300), std::chrono::seconds(300)}));
}

TEST_F(DiagnosticsTest, SimulationsReachTheirComponentsAndNothingWhenRemoteControlIsGone) {
    for (const std::string line : {"sim_crash_rc", "sim_broken_datachannel", "media_fatal_error", "sim_crash_logger",
                                   "test_log_levels", "enable_chat", "sim_crash_service"}) {
        EXPECT_EQ(type("/diag " + line), Lines{}) << line;
    }
    // The three commands meant for remote control arrive in the order typed; the other four leave
    // no message here.
    EXPECT_EQ(rcApplication->messages,
              (Lines{diagCommand(ipcmessages::SimulateCrash{}), diagCommand(ipcmessages::SimulateBrokenDataChannel{}),
                     diagCommand(ipcmessages::SimulateMediaSessionError{})}));
    // enable_chat stores ChatEnabled as 1 and also sends the user interface the crash command.
    EXPECT_EQ(diagCommandsToUi(), Lines{diagCommand(ipcmessages::SimulateCrash{})}) << "enable_chat";
    EXPECT_EQ(parameters.getValue("ChatEnabled", ""), "1");
    EXPECT_EQ(crashes, 1);

    // With remote control released, its commands must end quietly: no reply and no access to the
    // missing object.
    rcApplication.reset();
    EXPECT_EQ(type("/diag sim_crash_rc"), Lines{});
    EXPECT_EQ(type("/diag media_fatal_error"), Lines{});
    EXPECT_EQ(type("/diag set_video_max_quantization 30"), Lines{});

    capture.stop();
    const auto& sink = capture.sink();
    EXPECT_EQ(testsupport::countLogged(sink, Level::Debug, "LOGGERPROCESS: SIMULATE LOGGER PROCESS CRASH"), 1U);
    const std::vector<std::pair<Level, std::string>> levels = {{Level::Trace, "Trace"}, {Level::Debug, "Debug"},
                                                               {Level::Info, "Info"},   {Level::Warning, "Warning"},
                                                               {Level::Error, "Error"}, {Level::Fatal, "Fatal"}};
    // Left by the single test_log_levels line typed above: one message at each level, such as
    // "Trace Log Level Test Message".
    for (const auto& [level, name] : levels) {
        EXPECT_EQ(testsupport::countLogged(sink, level, name + " Log Level Test Message"), 1U) << name;
    }
}

TEST_F(DiagnosticsTest, VideoTuningRepliesOnlyOnErrorsAndWarnsWhenRefused) {
    // The bandwidth command needs two whole numbers, the quantization command one; 3.5 is
    // therefore a parse error. Success gives no reply.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"/diag set_video_bandwidth_estimate", {"set_video_bandwidth_estimate invalid arguments"}},
        {"/diag set_video_bandwidth_estimate 300", {"set_video_bandwidth_estimate invalid arguments"}},
        {"/diag set_video_bandwidth_estimate 300 lots", {"set_video_bandwidth_estimate, unable to parse"}},
        {"/diag set_video_bandwidth_estimate 300 2500", {}},
        {"/diag set_video_max_quantization", {"set_video_max_quantization invalid arguments"}},
        {"/diag set_video_max_quantization 3.5", {"set_video_max_quantization, unable to parse"}},
        {"/diag set_video_max_quantization 40", {}},
    };
    for (const auto& [line, replies] : cases) {
        EXPECT_EQ(type(line), replies) << line;
    }
    // Exactly two calls, so none of the lines with an error reply got as far as remote control.
    EXPECT_EQ(rcApplication->calls, (Lines{"bandwidth(300, 2500)", "maxQp(40)"}));

    rcApplication->accepts = false;
    // A negative minimum parses and is passed on; whether the range is acceptable is left to
    // remote control. Its refusal is logged with the values and not told to the technician.
    EXPECT_EQ(type("/diag set_video_bandwidth_estimate -1 800"), Lines{});
    EXPECT_EQ(type("/diag set_video_max_quantization 51"), Lines{});
    const Lines warnings = logged(Level::Warning);
    EXPECT_EQ(
        std::count(warnings.begin(), warnings.end(), "setVideoBandwidthEstimate failed. minKbps: -1, maxKbps: 800"), 1);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "setVideoMaxQuantization failed. maxQp: 51"), 1);
}

}  // namespace
}  // namespace sessiontest
