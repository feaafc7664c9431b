// What Qt's sockets do not offer: ending one direction of a TCP connection.
#pragma once

#include <cstdint>

namespace zel {
namespace platform {

// Ends the sending direction of a connected TCP socket (the peer reads the
// end of the stream) while it can still be read. The descriptor is the one
// QAbstractSocket::socketDescriptor() gives. False when the system refused.
bool shutdownSend(std::intptr_t descriptor);

} // namespace platform
} // namespace zel
