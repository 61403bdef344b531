/*
 * Checks how SSL error codes are translated between the platform's own enumeration and Qt's, and
 * how the errors to ignore are picked from those that occurred. One more test covers the time
 * zone's name.
 */
#include "qtplatform/QtUtils.h"
#include "qtplatform/SslError.h"

#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

TEST(SslError, CodesZeroToTwentyFourPassEverythingElseIsUnspecified) {
    EXPECT_EQ(SslError::toQSslError(SslError::SelfSignedCertificate), QSslError::SelfSignedCertificate);
    EXPECT_EQ(SslError::toQSslError(SslError::CertificateBlacklisted), QSslError::CertificateBlacklisted);
    // 25 is the first value past the range that passes, so the cast value must not come through as
    // it is.
    EXPECT_EQ(SslError::toQSslError(static_cast<SslError::ErrorCode>(25)), QSslError::UnspecifiedError);
    EXPECT_EQ(SslError::toErrorCode(QSslError::HostNameMismatch), SslError::HostNameMismatch);
    EXPECT_EQ(SslError::toErrorCode(QSslError::OcspNoResponseFound), SslError::Unspecified);
    EXPECT_EQ(SslError::toErrorCode(QSslError::CertificateStatusUnknown), SslError::Unspecified);
    EXPECT_EQ(SslError::toErrorCode(QSslError::UnspecifiedError), SslError::Unspecified);
}

TEST(SslError, ErrorsToIgnoreAreTheFirstOfEachListedValueInTheListsOrder) {
    const QSslError expired(QSslError::CertificateExpired);
    const QSslError selfSigned(QSslError::SelfSignedCertificate);
    // Carries a certificate object but the same code as selfSigned, so a search by code must treat
    // the two as duplicates.
    const QSslError otherSelfSigned(QSslError::SelfSignedCertificate, QSslCertificate());
    const QSslError unspecified(QSslError::UnspecifiedError);
    const QList<QSslError> occurred{selfSigned, expired, otherSelfSigned, unspecified};

    EXPECT_TRUE(SslError::findByErrorCode(occurred, {}).isEmpty());
    // The expired error comes first because the list names it first, though it occurred second.
    // The host-name mismatch did not occur and adds nothing, and the two self-signed errors count
    // once: 2 in all.
    const QList<QSslError> found = SslError::findByErrorCode(
        occurred, {QSslError::CertificateExpired, QSslError::HostNameMismatch, QSslError::SelfSignedCertificate});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].error(), QSslError::CertificateExpired);
    EXPECT_EQ(found[1].error(), QSslError::SelfSignedCertificate);
    // -1 matches Qt's unspecified error only.
    ASSERT_EQ(SslError::findByErrorCode(occurred, {SslError::toQSslError(SslError::Unspecified)}).size(), 1);
}

TEST(QtUtils, TimeZoneIsTheZonesLongStandardName) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(QtUtils::getTimeZone(), "Central European Standard Time");
}

}  // namespace
