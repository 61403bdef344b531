#pragma once

#include <QByteArray>
#include <QString>

// The Content-Disposition of a file upload: attachment; filename="<name>",
// with quotes and backslashes escaped and control characters left out, and
// for a name beyond ASCII also filename*=UTF-8''<percent-encoded name>, the
// form servers read such names from.
QByteArray attachmentDisposition(const QString& fileName);
