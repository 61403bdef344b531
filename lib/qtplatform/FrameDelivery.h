#pragma once

#include "qtplatform/LocalSocketFrame.h"
#include "qtplatform/MessageHandlerSlot.h"

class QLocalSocket;

// What the local socket does on every ready-read: take all the socket holds,
// complete frames with the connection's reader, and hand each text to the
// handler as UTF-8, on the Qt thread. False when the stream is broken and the
// connection has to go. (The socket servers share LocalServerClients.)
bool deliverReceivedFrames(QLocalSocket& socket, localsocketframe::FrameReader& reader, MessageHandlerSlot& handler);
