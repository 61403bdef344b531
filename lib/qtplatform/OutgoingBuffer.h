#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <deque>

// The texts a local socket holds while it is not connected, in the order
// written. Bounded, so a logger process that never comes up cannot make the
// role grow without end: past the limit the oldest texts are dropped and
// counted.
class OutgoingBuffer {
public:
    // The limit counts the texts' UTF-16 bytes.
    static constexpr std::size_t kDefaultLimitBytes = 8u * 1024u * 1024u;

    explicit OutgoingBuffer(std::size_t limitBytes = kDefaultLimitBytes);

    void append(const QString& text);
    // Empties the buffer; the texts in the order written.
    QStringList takeAll();
    std::size_t size() const { return _texts.size(); }
    // How many texts were dropped since the last call.
    std::uint64_t takeDropped();

private:
    std::size_t _limitBytes;
    std::size_t _bytes = 0;
    std::uint64_t _dropped = 0;
    std::deque<QString> _texts;
};
