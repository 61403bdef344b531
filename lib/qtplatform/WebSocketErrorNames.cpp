#include "qtplatform/IWebSocket.h"

#include "qtplatform/LogUtils.h"

std::string IWebSocket::errorToString(Error error) {
    // Qt's UnknownSocketError (-1) reads as "Unknown Error" as well.
    if (error < 0 || !LogUtils::isQtSocketError(error)) {
        return "Unknown Error";
    }
    return LogUtils::toString(static_cast<QAbstractSocket::SocketError>(error));
}
