// The small pure pieces of the network side: error names and codes, the
// upload's Content-Disposition and the web socket's URL.
#include "qtplatform/ContentDisposition.h"
#include "qtplatform/IHttpQuery.h"
#include "qtplatform/IWebSocket.h"
#include "qtplatform/LogUtils.h"
#include "qtplatform/ReplyError.h"
#include "qtplatform/WebSocket.h"

#include <gtest/gtest.h>

namespace {

// Known Qt codes keep their meaning under our own names, and a number that Qt does not define must
// not slip through the conversion as an unnamed value.
TEST(HttpQueryErrors, QtsReplyErrorsMapGroupByGroupAndHaveTheirNames) {
    struct Case {
        // An int rather than Qt's enum, so that the table can also hold numbers the enum lacks.
        int qt;
        IHttpQuery::Error code;
        const char* name;
    };
    const Case cases[] = {
        {QNetworkReply::NoError, IHttpQuery::NoError, "NoError"},
        {QNetworkReply::InsecureRedirectError, IHttpQuery::InsecureRedirectError, "InsecureRedirectError"},
        {QNetworkReply::UnknownNetworkError, IHttpQuery::UnknownNetworkError, "UnknownNetworkError"},
        {QNetworkReply::ProxyAuthenticationRequiredError, IHttpQuery::ProxyAuthenticationRequiredError,
         "ProxyAuthenticationRequiredError"},
        {QNetworkReply::UnknownProxyError, IHttpQuery::UnknownProxyError, "UnknownProxyError"},
        {QNetworkReply::ContentNotFoundError, IHttpQuery::ContentNotFoundError, "ContentNotFoundError"},
        {QNetworkReply::ContentGoneError, IHttpQuery::ContentGoneError, "ContentGoneError"},
        {QNetworkReply::UnknownContentError, IHttpQuery::UnknownContentError, "UnknownContentError"},
        {QNetworkReply::ProtocolInvalidOperationError, IHttpQuery::ProtocolInvalidOperationError,
         "ProtocolInvalidOperationError"},
        {QNetworkReply::ProtocolFailure, IHttpQuery::ProtocolFailure, "ProtocolFailure"},
        {QNetworkReply::ServiceUnavailableError, IHttpQuery::ServiceUnavailableError, "ServiceUnavailableError"},
        {QNetworkReply::UnknownServerError, IHttpQuery::UnknownServerError, "UnknownServerError"},
        // Codes Qt does not have, inside and beside its groups.
        {106, IHttpQuery::UnknownNetworkError, "UnknownNetworkError"},
        {404, IHttpQuery::UnknownNetworkError, "UnknownNetworkError"},
        {12, IHttpQuery::UnknownNetworkError, "UnknownNetworkError"},
    };
    for (const Case& c : cases) {
        // An undefined number gets the general network error, not the unknown error of the group
        // it falls in: 106 lies among Qt's proxy errors, yet gives UnknownNetworkError and not
        // UnknownProxyError.
        const IHttpQuery::Error code = toHttpQueryError(static_cast<QNetworkReply::NetworkError>(c.qt));
        EXPECT_EQ(code, c.code) << c.qt;
        EXPECT_EQ(toString(code), c.name) << c.qt;
    }
    // A value without a name gives "UnknownError", which differs from "UnknownNetworkError", the
    // name of a real code.
    EXPECT_EQ(toString(static_cast<IHttpQuery::Error>(34)), "UnknownError");
    EXPECT_EQ(toString(static_cast<IHttpQuery::Error>(-1)), "UnknownError");
}

// Quotes and backslashes get a backslash before them, and control characters such as CR, LF and
// tab are left out, so a name can neither end the quoted string early nor begin a new header line.
// A name outside ASCII is sent twice: as raw UTF-8 in filename and percent-encoded in filename*.
TEST(ContentDisposition, TheFileNameCannotBreakOutOfItsQuotesOrTheHeader) {
    struct Case {
        QString name;
        // Bytes rather than a QString, because the header carries raw UTF-8 and has to match byte
        // for byte.
        QByteArray header;
    };
    const Case cases[] = {
        {"a b.txt", R"(attachment; filename="a b.txt")"},
        {R"(x"y\z.txt)", R"(attachment; filename="x\"y\\z.txt")"},
        {"log\r\nX-Injected: 1\t.txt", R"(attachment; filename="logX-Injected: 1.txt")"},
        {QString::fromUtf8("r\xC3\xA9sum\xC3\xA9 \"1\".pdf"),
         "attachment; filename=\"r\xC3\xA9sum\xC3\xA9 \\\"1\\\".pdf\"; "
         "filename*=UTF-8''r%C3%A9sum%C3%A9%20%221%22.pdf"},
    };
    for (const Case& c : cases) {
        // In the last case é is the bytes C3 A9 and becomes %C3%A9. The encoded form starts from
        // the unescaped name, so a quote is %22 there, with no backslash.
        EXPECT_EQ(attachmentDisposition(c.name), c.header) << c.name.toStdString();
    }
}

TEST(WebSocketUrl, OnlyASecureSchemeAtTheStartChanges) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTPS://backend.example/socket?next=https://x", "wss://backend.example/socket?next=https://x"},
        {"https://backend.example", "wss://backend.example"},
        {"http://backend.example/https://", "http://backend.example/https://"},
        {"wss://backend.example/", "wss://backend.example/"},
        {"xhttps://backend.example/", "xhttps://backend.example/"},
    };
    for (const auto& [given, opened] : cases) {
        EXPECT_EQ(WebSocket::webSocketUrl(given).toStdString(), opened);
    }
}

// Two functions name the same socket error. They agree on the known codes here but not on the
// others: -1 is "Unknown Error" for the caller and "UnknownSocketError" in the records, while 23,
// just past TemporaryError, is "Unknown" there.
TEST(WebSocketErrors, NamesForTheCallerAndForTheRecords) {
    struct Case {
        int error;
        const char* callerName;
        const char* recordName;
    };
    const Case cases[] = {
        {-1, "Unknown Error", "UnknownSocketError"},
        {0, "ConnectionRefusedError", "ConnectionRefusedError"},
        {13, "SslHandshakeFailedError", "SslHandshakeFailedError"},
        {22, "TemporaryError", "TemporaryError"},
        {23, "Unknown Error", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IWebSocket::errorToString(c.error), c.callerName) << c.error;
        // The records' function takes Qt's enum, so the number is cast; the caller's function
        // takes it as it is.
        EXPECT_EQ(LogUtils::toString(static_cast<QAbstractSocket::SocketError>(c.error)), c.recordName) << c.error;
    }
    EXPECT_EQ(IWebSocket::errorToString(-2), "Unknown Error");
    // Lower-case digits after 0x, without padding to the pointer's full width.
    EXPECT_EQ(LogUtils::pointerToHex(reinterpret_cast<const void*>(0x1a2b)), "0x1a2b");
}

}  // namespace
