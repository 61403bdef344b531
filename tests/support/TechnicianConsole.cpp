/*
 * Builds the JSON commands that drive the console script and recognises its reports of endpoint
 * messages. Commands go out through the base class's command(), and waitForEndpoint() hands its
 * waitFor() a test on each report.
 */
#include "support/TechnicianConsole.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace testsupport {

std::string jsonString(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The explicit length keeps null bytes inside the text. The result includes the quotes, so it
    // can be inserted as a complete JSON value.
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool endpointPayloadIs(const PeerReport& report, const std::string& payload) {
    // Only the end of the name is compared, so "MonitorList" matches a name with its module in
    // front. The size check keeps the subtraction from wrapping.
    const std::string name = report.text({"message", "Payload", "@"});
    return report.kind() == "endpoint" && name.size() >= payload.size() &&
           name.compare(name.size() - payload.size(), payload.size(), payload) == 0;
}

TechnicianConsole::TechnicianConsole(const std::string& generated)
    : ScriptedPeer({"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/technician_console.py", "--generated",
                    generated}) {}

bool TechnicianConsole::answer(const std::string& text) {
    return command(R"({"do":"answer","text":)" + jsonString(text) + "}");
}

// payloadFields is inserted unescaped and without braces: table "X" with fields "a":1 gives an
// object whose "@" ends in ".X", followed by ,"a":1. Empty fields add no comma, which would make
// the JSON invalid.
bool TechnicianConsole::send(int type, const std::string& payloadTable, const std::string& payloadFields) {
    const std::string payload = R"({"@":"QuillonProtocol.RemoteControl.RemoteEvents.)" + payloadTable + "\"" +
                                (payloadFields.empty() ? "" : "," + payloadFields) + "}";
    return command(R"({"do":"send","message":{"@":"QuillonProtocol.Channels.ConsoleToApplet.Message","payload_type":)" +
                   std::to_string(type) + R"(,"payload":)" + payload + "}}");
}

std::optional<std::size_t> TechnicianConsole::waitForEndpoint(const std::string& payload,
                                                              std::chrono::milliseconds timeout, std::size_t from) {
    return waitFor([&](const PeerReport& report) { return endpointPayloadIs(report, payload); }, timeout, from);
}

}  // namespace testsupport
