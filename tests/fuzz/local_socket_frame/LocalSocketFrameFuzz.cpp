// The frame decoder of the local sockets: a byte stream as a peer sends it,
// read in pieces as the socket delivers them. The input's first byte says how
// many of the next bytes give the pieces' sizes (taken in turn); the rest is
// the stream. Reading in pieces must give the texts one read gives, and the
// same verdict on a broken stream; a text decoded encodes to a frame that
// decodes to it again.
#include "qtplatform/LocalSocketFrame.h"

#include "fuzz/support/FuzzInput.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kMostSizes = 7;

struct Decoded {
    QStringList texts;
    bool ok = true;
};

Decoded decodeInPieces(const QByteArray& stream, const std::vector<int>& sizes) {
    localsocketframe::FrameReader reader;
    Decoded decoded;
    int at = 0;
    std::size_t next = 0;
    while (at < stream.size()) {
        const int size = std::min(sizes[next++ % sizes.size()], stream.size() - at);
        if (!reader.append(stream.mid(at, size), decoded.texts)) {
            decoded.ok = false;
            break;
        }
        at += size;
    }
    return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t sizeCount = std::min<std::size_t>(data[0] % (kMostSizes + 1), size - 1);
    std::vector<int> sizes;
    for (std::size_t i = 0; i < sizeCount; ++i) {
        sizes.push_back(1 + data[1 + i]);
    }
    const QByteArray stream(reinterpret_cast<const char*>(data + 1 + sizeCount),
                            static_cast<int>(size - 1 - sizeCount));

    const Decoded whole = decodeInPieces(stream, {std::max(1, stream.size())});
    if (!sizes.empty()) {
        const Decoded pieces = decodeInPieces(stream, sizes);
        fuzzsupport::require(pieces.ok == whole.ok, "a stream read in pieces is broken where it is broken whole");
        fuzzsupport::require(pieces.texts == whole.texts, "a stream read in pieces gives the texts it gives whole");
    }

    for (const QString& text : whole.texts) {
        fuzzsupport::require(!text.isEmpty(), "empty texts are not handed on");
        const QByteArray frame = localsocketframe::encode(text);
        localsocketframe::FrameReader reader;
        QStringList again;
        fuzzsupport::require(reader.append(frame, again) && again == QStringList{text},
                             "a text decoded encodes to a frame that decodes to it");
    }
    return 0;
}
