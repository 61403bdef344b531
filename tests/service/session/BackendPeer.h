#pragma once

#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// The backend stand-in's side of the session protocol (session_protocol.py,
// flatc's Python code of the same schema files): it decodes the Mac's
// messages and builds the backend's from a JSON description, independently
// of the program's own code.
namespace sessiontest::peer {

// One answer line of the peer per request line.
inline std::vector<std::string> askPeer(const std::vector<std::string>& requests) {
    std::string input;
    for (const auto& request : requests) {
        input += request + "\n";
    }
    std::string output;
    EXPECT_EQ(testsupport::runProgram({"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/session_protocol.py",
                                       "--generated", QUILLON_SESSION_PROTOCOL_PYTHON_DIR},
                                      &output, input),
              0);
    std::vector<std::string> answers;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        answers.push_back(line);
    }
    EXPECT_EQ(answers.size(), requests.size());
    answers.resize(requests.size());
    return answers;
}

inline std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

// The finished buffers of the peer's answers to "encode" requests, in order,
// from one run of the peer.
inline std::vector<std::vector<std::uint8_t>> encode(const std::vector<std::string>& requests) {
    std::vector<std::vector<std::uint8_t>> buffers;
    for (const auto& answer : askPeer(requests)) {
        buffers.push_back(fromHex(answer));
    }
    return buffers;
}

// A table for the peer to build: its generated module and its fields.
inline std::string table(const std::string& module, const std::string& fields = "") {
    return R"({"@":"QuillonProtocol.)" + module + '"' + (fields.empty() ? "" : "," + fields) + "}";
}

// A request to build the backend's root with this payload.
inline std::string backendMessage(int member, const std::string& payload) {
    return R"({"encode":)" +
           table("Channels.BackendToApplet.Message",
                 R"("payload_type":)" + std::to_string(member) + R"(,"payload":)" + payload) +
           "}";
}

inline std::string sessionEvent(const std::string& id, std::int64_t time, int member, const std::string& event) {
    return table("Session.SessionEvents.SessionEventPayload",
                 R"("id":")" + id + R"(","time":)" + std::to_string(time) + R"(,"sessionId":"S-9","event_type":)" +
                     std::to_string(member) + R"(,"event":)" + event);
}

inline std::string transferEvent(int member, const std::string& event) {
    return table("FileTransfer.FileTransferEvents.FileTransferEventPayload",
                 R"("kind_type":)" + std::to_string(member) + R"(,"kind":)" + event);
}

inline std::string remoteAccessEvent(int member, const std::string& event, int remoteAccessType) {
    return table("Session.RemoteAccessEvents.RemoteAccessEventPayload",
                 R"("event_type":)" + std::to_string(member) + R"(,"event":)" + event + R"(,"remoteAccessType":)" +
                     std::to_string(remoteAccessType));
}

inline std::string customerCommand(int member, const std::string& command) {
    return table("Customer.CustomerCommands.CustomerCommandPayload",
                 R"("command_type":)" + std::to_string(member) + R"(,"command":)" + command);
}

inline std::string fileBrowserCommand(int member, const std::string& command) {
    return table("FileTransfer.FileBrowserCommands.FileBrowserCommandPayload",
                 R"("command_type":)" + std::to_string(member) + R"(,"command":)" + command);
}

// The session events as the backend lists them, for a live message
// (liveEvent) or the missed events of an acceptance (accepted).

inline std::string quoted(const std::string& text) { return '"' + text + '"'; }

inline std::string pickedUpEvent(const std::string& id, std::int64_t time, const std::string& technician) {
    return sessionEvent(id, time, 3, table("Session.SessionEvents.PickedUp", R"("technicianName":)" + quoted(technician)));
}

inline std::string endedEvent(const std::string& id, std::int64_t time, int reason) {
    return sessionEvent(id, time, 4, table("Session.SessionEvents.Ended", R"("reason":)" + std::to_string(reason)));
}

inline std::string holdEvent(const std::string& id, std::int64_t time) {
    return sessionEvent(id, time, 5, table("Session.SessionEvents.PutOnTechnicalHold"));
}

inline std::string returnedEvent(const std::string& id, std::int64_t time) {
    return sessionEvent(id, time, 6, table("Session.SessionEvents.ReturnedFromTechnicalHold"));
}

// source: 0 the Mac's user, 1 the technician.
inline std::string chatEvent(const std::string& id, std::int64_t time, int source, const std::string& text) {
    return sessionEvent(id, time, 10,
                        table("Session.SessionEvents.ChatMessageReceived",
                              R"("source":)" + std::to_string(source) + R"(,"message":)" + quoted(text)));
}

inline std::string clipboardSyncEvent(const std::string& id, std::int64_t time, bool enabled) {
    return sessionEvent(id, time, 13,
                        table("Session.SessionEvents.ClipboardSyncToggled",
                              std::string(R"("enabled":)") + (enabled ? "true" : "false")));
}

inline std::string recordingEvent(const std::string& id, std::int64_t time, bool started) {
    return started ? sessionEvent(id, time, 17, table("Session.SessionEvents.RecordingStarted"))
                   : sessionEvent(id, time, 18, table("Session.SessionEvents.RecordingStopped"));
}

// kind: 1 Started, 2 Ended (with the initiator's role: 0 the technician, 1
// the Mac's user), 3 Paused, 4 Resumed; remoteAccessType 0 remote control, 1
// view only.
inline std::string remoteAccessSessionEvent(const std::string& id, std::int64_t time, int kind, int role,
                                            int remoteAccessType = 0) {
    static const char* const kKinds[] = {"", "Started", "Ended", "Paused", "Resumed"};
    const std::string initiator =
        kind <= 2 ? R"("initiator":)" + table("Session.RemoteAccessEvents.RemoteAccessInitiator",
                                              R"("name":"Ben","role":)" + std::to_string(role))
                  : std::string();
    return sessionEvent(id, time, 15,
                        remoteAccessEvent(kind, table(std::string("Session.RemoteAccessEvents.") + kKinds[kind],
                                                      initiator),
                                          remoteAccessType));
}

// A file-transfer session event; the kind's table holds the fields.
inline std::string fileTransferEvent(const std::string& id, int kind, const std::string& fields) {
    static const char* const kKinds[] = {"", "UploadStarted", "UploadFinished", "DownloadStarted", "Cancelled",
                                         "DownloadFinished"};
    return sessionEvent(id, 0, 14,
                        transferEvent(kind, table(std::string("FileTransfer.FileTransferEvents.") + kKinds[kind],
                                                  fields)));
}

inline std::string liveEvent(const std::string& event) { return backendMessage(4, event); }

inline std::string accepted(const std::vector<std::string>& missedEvents) {
    std::string list;
    for (const auto& event : missedEvents) {
        list += (list.empty() ? "" : ",") + event;
    }
    return backendMessage(2, table("Channels.BackendToApplet.ConnectToSessionAccepted",
                                   R"("sessionId":"S-1","missedEvents":[)" + list + "]"));
}

}  // namespace sessiontest::peer
