#pragma once

#include "crashpad/handler/UploadUrl.h"

#include <chrono>
#include <string>

namespace crashpad::handler {

struct UploadResult {
    bool answered = false;  // the server sent a status
    int status = 0;
    std::string error;      // why no status came, for the handler's messages

    bool accepted() const { return answered && status >= 200 && status < 300; }
};

// POSTs `body` to the address over HTTP/1.1, or over TLS for https, checking
// the server's certificate and host name against the system's trusted
// certificates. Connecting, the TLS handshake, sending and reading the
// answer must all end within `timeout` (name resolution is bounded by the
// system resolver's own time-outs).
UploadResult postForm(const UploadUrl& url, const std::string& contentType, std::string body,
                      std::chrono::milliseconds timeout);

}  // namespace crashpad::handler
