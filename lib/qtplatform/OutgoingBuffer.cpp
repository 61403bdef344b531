/*
 * Queues texts up to a byte limit, dropping the oldest first and counting the losses until
 * takeDropped() collects them.
 */
#include "qtplatform/OutgoingBuffer.h"

namespace {
std::size_t bytesOf(const QString& text) {
    return static_cast<std::size_t>(text.size()) * sizeof(QChar);
}
}  // namespace

OutgoingBuffer::OutgoingBuffer(std::size_t limitBytes) : _limitBytes(limitBytes) {}

void OutgoingBuffer::append(const QString& text) {
    _texts.push_back(text);
    _bytes += bytesOf(text);
    // With a limit of 10, two 6-byte texts make 12, so the first goes. A text larger than the
    // limit empties the queue, itself included.
    while (_bytes > _limitBytes && !_texts.empty()) {
        _bytes -= bytesOf(_texts.front());
        _texts.pop_front();
        ++_dropped;
    }
}

QStringList OutgoingBuffer::takeAll() {
    QStringList texts;
    texts.reserve(static_cast<int>(_texts.size()));
    for (QString& text : _texts) {
        texts.append(std::move(text));
    }
    _texts.clear();
    _bytes = 0;
    return texts;
}

std::uint64_t OutgoingBuffer::takeDropped() {
    const std::uint64_t dropped = _dropped;
    _dropped = 0;
    return dropped;
}
