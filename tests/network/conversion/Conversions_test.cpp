/*
 * Checks the helpers that turn errors into text and move bytes between stream buffers, byte
 * buffers, raw memory areas and shared sub-buffers. Two concerns run through the tests: a request
 * larger than what is there is cut to what is left, and a move hands over the storage itself and
 * leaves the source empty. The helpers bytes, text and fill convert between strings and the buffer
 * types, and the sub-buffer test in the other namespace borrows bytes as well.
 */
#include "network/conversion/CBYTESubBuffer.h"
#include "network/conversion/ErrorText.h"
#include "network/conversion/MemoryArea.h"
#include "network/conversion/StreamBufConversions.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace conversion {
namespace {

ByteBuffer bytes(const std::string& text) {
    ByteBuffer buffer;
    // The buffer holds unsigned chars, so the string's characters are viewed as such before the
    // range is copied.
    const auto* first = reinterpret_cast<const unsigned char*>(text.data());
    buffer.assign_from_range(first, first + text.size());
    return buffer;
}

std::string text(const ByteBuffer& buffer) {
    return std::string(buffer.begin(), buffer.end());
}

void fill(boost::asio::streambuf& sb, const std::string& content) {
    // The temporary stream just appends to sb, which keeps the content. The string is written by
    // its length, so zero bytes inside it go along.
    std::ostream(&sb) << content;
}

TEST(ErrorText, SystemErrorsCarryTheirValueTlsErrorsOpenSslsTextAndCodes) {
    const boost::system::error_code refused(ECONNREFUSED, boost::system::system_category());
    EXPECT_EQ(ErrorText(refused), refused.message() + " [" + std::to_string(ECONNREFUSED) + "]");
    const auto eof = make_error_code(boost::asio::error::eof);
    EXPECT_EQ(ErrorText(eof), eof.message() + " [" + std::to_string(eof.value()) + "]");

    // Packs library and reason into an OpenSSL error code by hand, so no failing handshake is
    // needed to get one.
    const unsigned long code = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED);
    const boost::system::error_code tls(static_cast<int>(code), boost::asio::error::get_ssl_category());
    // Starts with content to show that the conversion replaces the string and does not append to
    // it.
    std::string out = "old content";
    EXPECT_TRUE((in_place_lexical_cast<std::string, boost::system::error_code>()(tls, out)));
    const std::string codes =
        " [" + std::to_string(ERR_LIB_SSL) + ", 0, " + std::to_string(SSL_R_CERTIFICATE_VERIFY_FAILED) + "]";
    // Guards the substr below: with a shorter text the unsigned subtraction would wrap around and
    // substr would throw.
    ASSERT_GT(out.size(), codes.size());
    // rfind with position 0 can match at the very start only, so this asks whether the text begins
    // with the message.
    EXPECT_EQ(out.rfind(tls.message() + ": error:", 0), 0u) << out;
    EXPECT_NE(out.find("certificate verify failed"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - codes.size()), codes) << out;
}

TEST(StreamBufConversions, TakeWhatIsAskedAndLeaveTheRest) {
    boost::asio::streambuf sb;
    fill(sb, "abcdef");
    EXPECT_TRUE(StreamBufToByteBuffer(sb, 0).empty());
    EXPECT_EQ(sb.size(), 6u);
    EXPECT_EQ(text(StreamBufToByteBuffer(sb, 2)), "ab");
    // Asks for 1000 with four bytes left: the four are returned and the buffer is empty
    // afterwards.
    EXPECT_EQ(text(StreamBufToByteBuffer(sb, 1000)), "cdef");
    EXPECT_EQ(sb.size(), 0u);

    fill(sb, "xyz");
    EXPECT_EQ(text(StreamBufToByteBuffer(sb)), "xyz");
    // The length is passed because a string built from the literal alone would end at the zero
    // byte.
    fill(sb, std::string("t\0u", 3));
    EXPECT_EQ(StreamBufToString(sb), std::string("t\0u", 3));
    EXPECT_EQ(sb.size(), 0u);
    EXPECT_EQ(StreamBufToString(sb), "");
}

TEST(StreamBufConversions, JoinCopiesSeveralPartsInOrderAndMovesASingleOne) {
    EXPECT_TRUE(BufferSequenceToContiguousBuffer({}).empty());

    std::vector<ByteBuffer> parts;
    parts.push_back(bytes("abc"));
    // An empty part in the middle must neither add anything nor end the joining.
    parts.push_back(ByteBuffer());
    parts.push_back(bytes("de"));
    EXPECT_EQ(text(BufferSequenceToContiguousBuffer(std::move(parts))), "abcde");

    std::vector<ByteBuffer> one;
    one.push_back(bytes("only"));
    // Remembered before the move. The same address afterwards proves that the bytes were handed
    // over and not copied.
    const unsigned char* storage = one.front().data();
    ByteBuffer joined = BufferSequenceToContiguousBuffer(std::move(one));
    EXPECT_EQ(joined.data(), storage);
    EXPECT_EQ(text(joined), "only");
    // front() needs the vector to keep its one element, so just the buffer inside may be moved
    // out.
    EXPECT_TRUE(one.front().empty());
}

}  // namespace
}  // namespace conversion

namespace persistence {
namespace {

TEST(MemoryArea, WritesAndReadsStopAtTheEndOfTheArea) {
    unsigned char area[10] = {};
    const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryWriter writer(area, sizeof(area));
    EXPECT_TRUE(writer.write(data, 4));
    EXPECT_EQ(writer.remaining(), 6u);
    // Six bytes are left and eight are asked for: the first six are written, and false reports the
    // shortfall.
    EXPECT_FALSE(writer.write(data, 8));
    EXPECT_EQ(writer.remaining(), 0u);
    EXPECT_EQ(writer.written(), 10u);
    // Writing nothing succeeds even though the area is full.
    EXPECT_TRUE(writer.write(data, 0));
    const unsigned char expected[10] = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, std::memcmp(area, expected, sizeof(area)));

    const unsigned char source[3] = {7, 8, 9};
    unsigned char out[3] = {0, 0, 0};
    MemoryReader reader(source, 2);
    EXPECT_TRUE(reader.read(out, 2));
    // The reader was given two of the three source bytes, so this read finds nothing and leaves
    // out[2] as it was.
    EXPECT_FALSE(reader.read(out + 2, 1));
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(reader.remaining(), 0u);

    MemoryReader shortReader(source, 3);
    EXPECT_TRUE(shortReader.read(out, 1));
    // Two of the five bytes asked for are left. They are still copied, which replaces the 7 in
    // out[0] by 8, and the reader ends fully consumed.
    EXPECT_FALSE(shortReader.read(out, 5));
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(shortReader.consumed(), 3u);
}

}  // namespace
}  // namespace persistence

namespace network {
namespace {

TEST(CBYTESubBuffer, SharesItsStorageAndMovesLeaveTheSourceEmpty) {
    const CBYTESubBuffer none{std::shared_ptr<const CBYTESubBuffer::Storage>()};
    EXPECT_EQ(none.GetLength(), 0u);
    EXPECT_EQ(none.GetBuffer(), nullptr);

    CBYTESubBuffer::Storage storage = conversion::bytes("payload");
    const unsigned char* data = storage.data();
    CBYTESubBuffer whole(std::move(storage));
    EXPECT_TRUE(storage.empty());
    EXPECT_EQ(whole.GetBuffer(), data);
    EXPECT_EQ(whole.GetLength(), 7u);

    const CBYTESubBuffer copy = whole;
    EXPECT_EQ(copy.GetBuffer(), data);
    // The two owners are whole and copy. A GetStorage that returned the pointer by value would add
    // a third for the moment of the check.
    EXPECT_EQ(copy.GetStorage().use_count(), 2);

    // Offset 3 leaves four of the seven bytes, so the length of 100 is cut to 4. An offset past
    // the end, as in the next check, gives length 0.
    const CBYTESubBuffer tail(whole.GetStorage(), 3, 100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail.GetBuffer()), tail.GetLength()), "load");
    EXPECT_EQ(CBYTESubBuffer(whole.GetStorage(), 50, 1).GetLength(), 0u);

    CBYTESubBuffer moved(std::move(whole));
    EXPECT_EQ(moved.GetBuffer(), data);
    // A plain member-wise move would empty the pointer but leave the length at 7, so the length
    // has to be reset as well.
    EXPECT_EQ(whole.GetLength(), 0u);
    EXPECT_EQ(whole.GetBuffer(), nullptr);
    // Starts with offset 3 and length 4, so the move assignment has to replace the offset and
    // length along with the storage.
    CBYTESubBuffer target = tail;
    target = std::move(moved);
    EXPECT_EQ(target.GetLength(), 7u);
    EXPECT_EQ(moved.GetLength(), 0u);
    EXPECT_EQ(moved.GetOffset(), 0u);
    EXPECT_EQ(moved.GetBuffer(), nullptr);
}

}  // namespace
}  // namespace network
