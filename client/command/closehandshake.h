#pragma once

#include <QByteArray>
#include <QtGlobal>

// The WebSocket closing handshake's bytes, for the orderly close that the
// library does not give a server (AbstractScoket::closeSocket).
namespace CloseHandshake {

// Normal closure.
constexpr quint16 normalClosure = 1000;

// The server's Close frame: FIN and the Close opcode, unmasked (a server
// never masks), the status code in network order as its two-byte payload.
QByteArray serverCloseFrame(quint16 status = normalClosure);

// Whether the peer's frames in buffer hold a Close. False also while the
// frame before it is incomplete; frames before the Close (text, binary,
// ping, pong, fragments) are skipped. A frame with a 64-bit length never
// gets past the peer size bound and ends the search.
bool holdsClose(const QByteArray &buffer);

} // namespace CloseHandshake
