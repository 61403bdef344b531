/*
 * Formats addresses and Qt socket errors as text for log records.
 */
#include "qtplatform/LogUtils.h"

#include <QMetaEnum>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace LogUtils {

std::string pointerToHex(const void* address) {
    // Prefix, two digits per byte and the terminator: 19 characters with 8-byte pointers.
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof(text), "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return text;
}

bool isQtSocketError(int value) {
    return value >= QAbstractSocket::UnknownSocketError && value <= QAbstractSocket::TemporaryError;
}

std::string toString(QAbstractSocket::SocketError error) {
    if (!isQtSocketError(error)) {
        return "Unknown";
    }
    const char* name = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    // valueToKey returns null for a value without a name, which std::string must not be built
    // from.
    return name != nullptr ? name : "Unknown";
}

}  // namespace LogUtils
