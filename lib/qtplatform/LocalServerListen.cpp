/*
 * Claims a local socket name for a server, but only after a trial connection shows that nobody
 * serves on it. The check comes first, then a listen, and an "address in use" failure leads to one
 * removal and a second listen.
 */
#include "qtplatform/LocalServerListen.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {

bool anotherServerAnswers(const QString& name) {
    QLocalSocket probe;
    probe.connectToServer(name, QIODevice::ReadWrite);
    // Blocks the calling thread for up to kLiveServerProbeMs; a refusal or a timeout both count as
    // no answer.
    const bool answers = probe.waitForConnected(kLiveServerProbeMs);
    probe.abort();
    return answers;
}

}  // namespace

bool listenUnlessAnswered(QLocalServer& server, const QString& name, const QLoggingCategory& (*category)()) {
    // Asked first: with an access option Qt's listen replaces a socket of
    // the name without a word, whoever still serves on it.
    if (anotherServerAnswers(name)) {
        qCCritical(category).noquote()
            << "Failed to start socket server listening, error: another server is listening under" << name;
        return false;
    }
    if (server.listen(name)) {
        qCInfo(category) << "Socket server is listening.";
        return true;
    }
    qCCritical(category) << "Failed to start socket server listening, error:" << server.errorString();
    // Removing the socket can only cure a name already in use, so other errors end here.
    if (server.serverError() != QAbstractSocket::AddressInUseError) {
        return false;
    }
    QLocalServer::removeServer(name);
    if (server.listen(name)) {
        qCInfo(category) << "Successfully removed used socket server, socket server is listening";
        return true;
    }
    qCCritical(category) << "Failed to start socket server listening for the second time, error:"
                         << server.errorString();
    return false;
}
