/*
 * Checks how texts become frames and come back: encode puts a four-byte big-endian byte count
 * before the UTF-16 bytes, and a FrameReader turns a stream cut at arbitrary places back into
 * texts. One reader carries an unfinished frame from read to read, so its append calls must follow
 * the stream's order. OutgoingBuffer is tested beside them, as a queue with a byte limit that
 * gives up its oldest texts first.
 */
#include "qtplatform/LocalSocketFrame.h"
#include "qtplatform/OutgoingBuffer.h"

#include <gtest/gtest.h>

namespace {

using localsocketframe::FrameReader;

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

QString fromUtf8(const char* text) {
    return QString::fromUtf8(text);
}

TEST(LocalSocketFrame, TextsAreBigEndianLengthAndUtf16) {
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("abc"), hex("00000006006100620063")},
        {QString(""), hex("00000000")},
        // A null text goes out as an empty one: the writers send UTF-8 strings.
        {QString(), hex("00000000")},
        {fromUtf8("\xC3\xA9\xF0\x9F\x98\x80"), hex("0000000600e9d83dde00")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localsocketframe::encode(c.text).toHex(), c.bytes.toHex()) << c.text.toStdString();
    }
    // The longest text a reader takes, and one unit more.
    const int longest = static_cast<int>(localsocketframe::kMaxFrameLength / 2);
    // Four bytes of length plus two per unit. One unit more yields an empty array, which cannot be
    // mistaken for a frame, since even an empty text encodes to four bytes.
    EXPECT_EQ(localsocketframe::encode(QString(longest, QChar('x'))).size(), 4 + 2 * longest);
    EXPECT_TRUE(localsocketframe::encode(QString(longest + 1, QChar('x'))).isEmpty());
}

TEST(LocalSocketFrame, ReaderCompletesFramesSplitAnywhereAndSkipsEmptyAndNullTexts) {
    const QString big(32 * 1024, QChar(0x20AC));  // 64 KiB of UTF-16
    // The length ffffffff is how QDataStream marks a null QString. No payload follows it, so it
    // must not be taken for an oversized frame.
    const QByteArray stream = localsocketframe::encode(QStringLiteral("one")) + hex("00000000") + hex("ffffffff") +
                              localsocketframe::encode(big) + localsocketframe::encode(fromUtf8("\xF0\x9F\x98\x80"));
    const QStringList expected{QStringLiteral("one"), big, fromUtf8("\xF0\x9F\x98\x80")};
    // Every cut into two reads, near the frame borders and inside the big one.
    for (int cut = 0; cut <= stream.size(); cut += (cut < 40 || cut > stream.size() - 40) ? 1 : 997) {
        FrameReader reader;
        QStringList texts;
        ASSERT_TRUE(reader.append(stream.left(cut), texts));
        ASSERT_TRUE(reader.append(stream.mid(cut), texts));
        ASSERT_EQ(texts, expected) << "cut at " << cut;
    }
    // And one byte per read.
    FrameReader reader;
    QStringList texts;
    for (char byte : stream) {
        ASSERT_TRUE(reader.append(QByteArray(1, byte), texts));
    }
    EXPECT_EQ(texts, expected);
}

TEST(LocalSocketFrame, ReaderRefusesOddAndOversizedLengthsAndStartsAfresh) {
    // A length of 3 cannot hold whole two-byte units; 7fffffff is far beyond the limit.
    for (const char* broken : {"00000003616263", "7fffffff0000"}) {
        FrameReader reader;
        QStringList texts;
        // The refusal does not cost the texts completed earlier in the same read.
        EXPECT_FALSE(reader.append(localsocketframe::encode(QStringLiteral("kept")) + hex(broken), texts)) << broken;
        EXPECT_EQ(texts, QStringList{QStringLiteral("kept")});
        texts.clear();
        // The reader must have discarded the broken bytes, or this frame would be read as their
        // continuation.
        EXPECT_TRUE(reader.append(localsocketframe::encode(QStringLiteral("next")), texts));
        EXPECT_EQ(texts, QStringList{QStringLiteral("next")});
    }
    // 0x00400000 is 4194304 bytes, the limit itself, which is still accepted.
    const QByteArray largest = hex("00400000") + QByteArray(static_cast<int>(localsocketframe::kMaxFrameLength), '\0');
    FrameReader reader;
    QStringList texts;
    EXPECT_TRUE(reader.append(largest, texts));
    EXPECT_EQ(texts.size(), 1);
}

TEST(OutgoingBuffer, DropsTheOldestPastItsLimitAndCountsThem) {
    OutgoingBuffer buffer(10);  // five UTF-16 units
    for (const char* text : {"ab", "cd", "ef"}) {
        buffer.append(QString::fromLatin1(text));
    }
    // "ab" and "cd" take 8 bytes; "ef" would make 12, so "ab" goes and 8 remain.
    EXPECT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer.takeDropped(), 1u);
    // Taking the count sets it back to zero.
    EXPECT_EQ(buffer.takeDropped(), 0u);
    buffer.append(QStringLiteral("too long"));
    // Eight units are 16 bytes, over the limit even alone, so "cd", "ef" and the new text itself
    // are all lost.
    EXPECT_EQ(buffer.takeDropped(), 3u);
    buffer.append(QStringLiteral("gh"));
    EXPECT_EQ(buffer.takeAll(), QStringList{QStringLiteral("gh")});
    EXPECT_EQ(buffer.size(), 0u);
    // The limit is free again once taken.
    buffer.append(QStringLiteral("ij"));
    buffer.append(QStringLiteral("kl"));
    EXPECT_EQ(buffer.takeAll(), (QStringList{QStringLiteral("ij"), QStringLiteral("kl")}));
    EXPECT_EQ(buffer.takeDropped(), 0u);
}

}  // namespace
