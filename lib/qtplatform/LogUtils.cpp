#include "qtplatform/LogUtils.h"

#include <QMetaEnum>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace LogUtils {

std::string pointerToHex(const void* address) {
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof(text), "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return text;
}

std::string toString(QAbstractSocket::SocketError error) {
    // Only Qt's own values up to the temporary error, the last one it names
    // in the version the program was made with.
    if (error < QAbstractSocket::UnknownSocketError || error > QAbstractSocket::TemporaryError) {
        return "Unknown";
    }
    const char* name = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    return name != nullptr ? name : "Unknown";
}

}  // namespace LogUtils
