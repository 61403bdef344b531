#pragma once

#include <QAbstractSocket>

#include <string>

// Values as the web socket's metrics records write them.
namespace LogUtils {

// "0x" and the address in lower-case hexadecimal, without leading zeros.
std::string pointerToHex(const void* address);
// Qt's name of the socket error: "UnknownSocketError" for -1, "Unknown" for a
// value Qt does not name.
std::string toString(QAbstractSocket::SocketError error);

}  // namespace LogUtils
