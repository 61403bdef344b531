/*
 * Maps a Qt network error to the program's code in three tries: a plain cast for success and
 * connection errors, a shift by the group's offset for proxy, content, protocol and server errors,
 * and a fallback for the rest. It keeps no state between calls.
 */
#include "qtplatform/ReplyError.h"

IHttpQuery::Error toHttpQueryError(QNetworkReply::NetworkError error) {
    const int qt = static_cast<int>(error);
    // Each group of Qt's errors keeps its order in ours: the connection
    // errors their numbers, then proxy, content, protocol and server errors,
    // each ending with its group's unknown error.
    struct Group {
        int firstQt;
        int lastQt;
        // Lies apart from the range above it, 299 against 201 to 207 for content, so it needs its
        // own comparison.
        int unknownQt;
        IHttpQuery::Error first;
        IHttpQuery::Error unknown;
    };
    static constexpr Group groups[] = {
        {QNetworkReply::ProxyConnectionRefusedError, QNetworkReply::ProxyAuthenticationRequiredError,
         QNetworkReply::UnknownProxyError, IHttpQuery::ProxyConnectionRefusedError, IHttpQuery::UnknownProxyError},
        {QNetworkReply::ContentAccessDenied, QNetworkReply::ContentGoneError, QNetworkReply::UnknownContentError,
         IHttpQuery::ContentAccessDenied, IHttpQuery::UnknownContentError},
        {QNetworkReply::ProtocolUnknownError, QNetworkReply::ProtocolInvalidOperationError,
         QNetworkReply::ProtocolFailure, IHttpQuery::ProtocolUnknownError, IHttpQuery::ProtocolFailure},
        {QNetworkReply::InternalServerError, QNetworkReply::ServiceUnavailableError,
         QNetworkReply::UnknownServerError, IHttpQuery::InternalServerError, IHttpQuery::UnknownServerError},
    };
    if (qt >= QNetworkReply::NoError && qt <= QNetworkReply::InsecureRedirectError) {
        return static_cast<IHttpQuery::Error>(qt);
    }
    for (const Group& group : groups) {
        if (qt >= group.firstQt && qt <= group.lastQt) {
            // ContentNotFoundError is 203 and its group starts at 201, so the result is the code
            // two places after our ContentAccessDenied.
            return static_cast<IHttpQuery::Error>(group.first + (qt - group.firstQt));
        }
        if (qt == group.unknownQt) {
            return group.unknown;
        }
    }
    return IHttpQuery::UnknownNetworkError;
}
