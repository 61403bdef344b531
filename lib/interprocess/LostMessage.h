#pragma once

#include <optional>
#include <string>

// What a line about a lost IPC message may show of it: its type, never its
// payload, found through whichever layer's text the loss is noticed in.
namespace interprocess {

// The type of the IPC message in an envelope's text ("ChatMessage"), or
// "unknown" for a text that holds none, made fit for a log line.
std::string messageTypeOf(const std::string& payload);

// The payload a transport message's text carries; nothing for an
// acknowledgement or a text that is no transport message.
std::optional<std::string> payloadOfTransportText(const std::string& text);

// The payload a frame's connection command carries, when it is Data holding
// a transport message; nothing for every other frame.
std::optional<std::string> payloadOfFrame(const std::string& framePayload);

}  // namespace interprocess
