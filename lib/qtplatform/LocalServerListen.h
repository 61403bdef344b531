#pragma once

#include <QLoggingCategory>
#include <QString>

class QLocalServer;

// Listens under the name as every local socket server of the system does. A
// socket of that name on which a server still answers stays that server's,
// and this one then does not listen; one left by a server that died is
// removed and the name listened on once more. Logs in the category; true
// when the server listens.
bool listenUnlessAnswered(QLocalServer& server, const QString& name, const QLoggingCategory& (*category)());

// How long a connection attempt to a socket left under the name may take
// before the name counts as nobody's.
constexpr int kLiveServerProbeMs = 1000;
