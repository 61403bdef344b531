/*
 * Drains the socket through the reader and delivers the resulting texts in order, even when the
 * stream proves broken.
 */
#include "qtplatform/FrameDelivery.h"

#include <QLocalSocket>

bool deliverReceivedFrames(QLocalSocket& socket, localsocketframe::FrameReader& reader, MessageHandlerSlot& handler) {
    QStringList messages;
    const bool intact = reader.append(socket.readAll(), messages);
    for (const QString& message : messages) {
        handler.deliver(message.toStdString());
    }
    return intact;
}
