/*
 * Translates SSL errors between Qt's numbering and the program's by casting inside the shared
 * range, with everything outside it collapsing to the unspecified code. The list versions apply
 * this element by element, and findByErrorCode picks the reported errors that a list of values
 * covers.
 */
#include "qtplatform/SslError.h"

namespace SslError {

// Our codes are Qt's own numbers for the errors they share.
constexpr bool sameNumber(QSslError::SslError qt, ErrorCode ours) {
    return static_cast<int>(qt) == static_cast<int>(ours);
}
// Spot checks at both ends of the range, between them and at -1: the casts below use no table, so
// a differing number here stops the build.
static_assert(sameNumber(QSslError::NoError, NoError) && sameNumber(QSslError::CertificateExpired, CertificateExpired) &&
              sameNumber(QSslError::SelfSignedCertificate, SelfSignedCertificate) &&
              sameNumber(QSslError::HostNameMismatch, HostNameMismatch) &&
              sameNumber(QSslError::CertificateBlacklisted, CertificateBlacklisted) &&
              sameNumber(QSslError::UnspecifiedError, Unspecified));

namespace {
// Both ends count: 0 and 24 are cast, while -1 and 25 become unspecified.
bool isShared(int value) {
    return value >= NoError && value <= CertificateBlacklisted;
}
}  // namespace

QSslError::SslError toQSslError(ErrorCode code) {
    return isShared(code) ? static_cast<QSslError::SslError>(code) : QSslError::UnspecifiedError;
}

ErrorCode toErrorCode(QSslError::SslError error) {
    return isShared(error) ? static_cast<ErrorCode>(error) : Unspecified;
}

QList<QSslError::SslError> toQSslErrors(const std::vector<ErrorCode>& codes) {
    QList<QSslError::SslError> errors;
    for (const ErrorCode code : codes) {
        errors.append(toQSslError(code));
    }
    return errors;
}

std::vector<ErrorCode> toErrorCodes(const QList<QSslError>& errors) {
    std::vector<ErrorCode> codes;
    for (const QSslError& error : errors) {
        codes.push_back(toErrorCode(error.error()));
    }
    return codes;
}

QList<QSslError> findByErrorCode(const QList<QSslError>& errors, const QList<QSslError::SslError>& codes) {
    QList<QSslError> ignored;
    for (const QSslError::SslError code : codes) {
        for (const QSslError& error : errors) {
            if (error.error() == code) {
                ignored.append(error);
                // One error per listed value: if two certificates of a chain have expired, just
                // the first error is returned.
                break;
            }
        }
    }
    return ignored;
}

}  // namespace SslError
