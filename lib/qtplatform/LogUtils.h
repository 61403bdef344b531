#pragma once

#include <QAbstractSocket>

#include <string>

// Values as the web socket's metrics records write them.
namespace LogUtils {

// "0x" and the address in lower-case hexadecimal, without leading zeros.
std::string pointerToHex(const void* address);
// Whether the value is one of Qt's socket errors: UnknownSocketError (-1)
// up to TemporaryError, the last one Qt names in the version the program was
// made with.
bool isQtSocketError(int value);
// Qt's name of the socket error: "UnknownSocketError" for -1, "Unknown" for a
// value Qt does not name.
std::string toString(QAbstractSocket::SocketError error);

}  // namespace LogUtils
