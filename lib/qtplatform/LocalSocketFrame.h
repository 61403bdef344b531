#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The frame spoken on every local socket of the system: a text as Qt's data
// stream writes a QString (big-endian 32-bit byte count, 0xFFFFFFFF for a
// null text, then the UTF-16BE code units), frames back to back with nothing
// between them.
namespace localsocketframe {

// A frame longer than this is refused: no writer of the system sends one, so
// its length field means the stream is broken.
constexpr std::uint32_t kMaxFrameLength = 4u * 1024u * 1024u;

// An empty or null text goes out as an empty text. A text beyond the frame
// limit cannot be sent (no reader would take it): nothing then.
QByteArray encode(const QString& text);

// Decodes the frames of a byte stream read in pieces: the incomplete tail of
// one read is kept and completed by the next.
class FrameReader {
public:
    // Adds the bytes of one read and appends the texts of the frames they
    // complete, in order; empty and null texts are skipped. False when a
    // frame's length is odd or beyond the limit: the rest of the stream
    // cannot be trusted and the reader has dropped what it held.
    bool append(const QByteArray& bytes, QStringList& texts);
    // Forgets an incomplete frame, for a new connection.
    void clear();

private:
    QByteArray _pending;
};

}  // namespace localsocketframe
