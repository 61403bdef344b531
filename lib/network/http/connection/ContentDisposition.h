#pragma once

#include <string>

namespace network {

// The Content-Disposition value that names an uploaded file:
// attachment; filename="<name>", the name's quotes and backslashes escaped
// and its control characters (CR and LF among them) dropped, so no name can
// end the value or start a header of its own; a name beyond ASCII also as
// filename*=UTF-8''<percent-encoded name> (RFC 6266).
std::string AttachmentDisposition(const std::string& fileName);

}  // namespace network
