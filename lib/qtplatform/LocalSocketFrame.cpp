/*
 * Turns texts into length-prefixed frames and cuts a received byte stream back into texts.
 * FrameReader keeps undecoded bytes between calls, so one reader belongs to one connection and
 * needs clear() before the next.
 */
#include "qtplatform/LocalSocketFrame.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace localsocketframe {

namespace {
// The stream version of the Qt release the other processes were built with;
// fixing it keeps the bytes the same whatever Qt we are built with.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_12;
constexpr std::uint32_t kNullText = 0xFFFFFFFFu;
constexpr int kLengthBytes = 4;
}  // namespace

QByteArray encode(const QString& text) {
    // Counted in bytes, two per UTF-16 unit: 2,097,152 units make exactly 4 MiB and still pass.
    if (static_cast<std::size_t>(text.size()) * sizeof(QChar) > kMaxFrameLength) {
        return QByteArray();
    }
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << (text.isNull() ? QString(QLatin1String("")) : text);
    return frame;
}

bool FrameReader::append(const QByteArray& bytes, QStringList& texts) {
    _pending.append(bytes);
    int offset = 0;
    while (_pending.size() - offset >= kLengthBytes) {
        const auto length = qFromBigEndian<quint32>(_pending.constData() + offset);
        // Tested before the length check, which would take this odd, huge value for a broken
        // stream.
        if (length == kNullText) {
            offset += kLengthBytes;
            continue;
        }
        // Texts completed earlier in this call stay in the caller's list.
        if (length % 2 != 0 || length > kMaxFrameLength) {
            _pending.clear();
            return false;
        }
        const int frameSize = kLengthBytes + static_cast<int>(length);
        // "Hi" needs 4 + 4 = 8 bytes; with 6 pending, all 6 wait for the next read.
        if (_pending.size() - offset < frameSize) {
            break;
        }
        // Reads _pending in place without a copy, so _pending must stay unchanged until the loop
        // is done.
        QDataStream in(QByteArray::fromRawData(_pending.constData() + offset, frameSize));
        in.setVersion(kStreamVersion);
        QString text;
        in >> text;
        if (!text.isEmpty()) {
            texts.append(text);
        }
        offset += frameSize;
    }
    _pending.remove(0, offset);
    return true;
}

void FrameReader::clear() {
    _pending.clear();
}

}  // namespace localsocketframe
