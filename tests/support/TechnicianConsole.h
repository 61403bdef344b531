#pragma once

#include "support/ScriptedPeer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

// tests/peers/technician_console.py: the technician's console of a media
// session, on a web socket of an ephemeral loopback port. It makes the offer
// the backend would relay, checks the hello and the relayed answer, declares
// the call connected and carries the data channel both ways, decoding and
// building its messages with flatc's Python code of the program's schema
// files. Killed when the object goes.
class TechnicianConsole : public ScriptedPeer<> {
public:
    // `generated` is the folder of the flatc-generated Python modules.
    explicit TechnicianConsole(const std::string& generated);

    // The media text of the offer, for a MediaOffer.
    std::string offer() const { return listening().text({"offer"}); }

    // Relays the program's answer (a MediaAnswer's text).
    bool answer(const std::string& text);
    // One data-channel message: a ConsoleToApplet message whose payload type
    // is `type` and whose payload is the JSON table `payload` (fields by
    // their schema names; the module is added).
    bool send(int type, const std::string& payloadTable, const std::string& payloadFields = "");
    // The Mac's data-channel message whose payload has that name
    // ("DataChannelTestPing", "MonitorList", ...), from report `from` on.
    std::optional<std::size_t> waitForEndpoint(const std::string& payload, std::chrono::milliseconds timeout,
                                               std::size_t from = 0);
};

// Whether the endpoint report's payload is of that table.
bool endpointPayloadIs(const PeerReport& report, const std::string& payload);

// The JSON text of a string.
std::string jsonString(const std::string& text);

}  // namespace testsupport
