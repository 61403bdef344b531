/*
 * Builds the answer to a file-browser permission request, wrapped as a file-browser response in
 * the root message.
 */
#include "service/session/protocol/MessageComposer.h"

namespace quillon::service::messagecomposer {

namespace responses = QuillonProtocol::FileTransfer::FileBrowserResponses;

Message ComposeFileBrowserPermissionResponse(ISessionController::FileBrowserPermission permission) {
    using Permission = ISessionController::FileBrowserPermission;
    // Pending is 0 and Granted is 1; every other value is sent as 2, so an unexpected one never
    // reads as granted.
    const std::int8_t value = permission == Permission::Pending ? 0 : permission == Permission::Granted ? 1 : 2;
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    return detail::composeFileBrowserResponse(builder, responses::CreatePermissionResponse(builder, value));
}

}  // namespace quillon::service::messagecomposer
