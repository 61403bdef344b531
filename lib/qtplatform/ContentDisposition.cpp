/*
 * Builds the header value in two passes: the first filters characters and notes any above 0x7f,
 * the second escapes the UTF-8 bytes.
 */
#include "qtplatform/ContentDisposition.h"

QByteArray attachmentDisposition(const QString& fileName) {
    QString cleaned;
    bool beyondAscii = false;
    for (const QChar c : fileName) {
        // A control character could end the header or smuggle another one in.
        if (c.category() == QChar::Other_Control) {
            continue;
        }
        beyondAscii = beyondAscii || c.unicode() > 0x7f;
        cleaned += c;
    }
    QByteArray quoted;
    for (const char byte : cleaned.toUtf8()) {
        // Testing single bytes works because UTF-8 never uses these two values inside a multi-byte
        // character.
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
        }
        quoted += byte;
    }
    QByteArray value = "attachment; filename=\"" + quoted + "\"";
    if (beyondAscii) {
        value += "; filename*=UTF-8''" + cleaned.toUtf8().toPercentEncoding();
    }
    return value;
}
