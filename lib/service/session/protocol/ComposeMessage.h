#pragma once

#include "quillonprotocol/AppletToBackend_generated.h"

#include <cstdint>
#include <vector>

// The steps every composer of the session's messages ends with.
namespace quillon::service::messagecomposer {

// One finished message for the backend.
using Message = std::vector<std::uint8_t>;

constexpr flatbuffers::uoffset_t kInitialBufferSize = 1024;

// Writes the root table around the payload, finishes the buffer without file
// identifier and size prefix, and copies it out. The root's member number
// follows from the payload table's type, so the two cannot disagree.
template <typename PayloadTable>
Message ComposeMessage(flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<PayloadTable> payload) {
    namespace channel = QuillonProtocol::Channels::AppletToBackend;
    constexpr auto member = channel::PayloadTraits<PayloadTable>::enum_value;
    static_assert(member != channel::Payload::NONE, "not a payload of the messages to the backend");
    builder.Finish(channel::CreateMessage(builder, member, payload.Union()));
    const auto* bytes = builder.GetBufferPointer();
    return Message(bytes, bytes + builder.GetSize());
}

namespace detail {

// A file-browser answer as the root's payload.
template <typename Response>
Message composeFileBrowserResponse(flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<Response> response) {
    namespace responses = QuillonProtocol::FileTransfer::FileBrowserResponses;
    constexpr auto member = responses::FileBrowserResponseTraits<Response>::enum_value;
    static_assert(member != responses::FileBrowserResponse::NONE, "not a file-browser answer");
    return ComposeMessage(builder, responses::CreateFileBrowserResponsePayload(builder, member, response.Union()));
}

// A folder listing's result code as the backend knows it: listed (0), failed
// (1) or denied (2).
inline std::int8_t folderListingStatus(std::int32_t status) {
    return status == 1 || status == 2 ? static_cast<std::int8_t>(status) : 0;
}

}  // namespace detail

}  // namespace quillon::service::messagecomposer
