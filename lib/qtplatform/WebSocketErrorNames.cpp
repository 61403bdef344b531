#include "qtplatform/IWebSocket.h"

#include "qtplatform/LogUtils.h"

std::string IWebSocket::errorToString(Error error) {
    if (error < 0 || error > QAbstractSocket::TemporaryError) {
        return "Unknown Error";
    }
    return LogUtils::toString(static_cast<QAbstractSocket::SocketError>(error));
}
