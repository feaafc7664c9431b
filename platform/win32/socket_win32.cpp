/*
 * Ends the sending direction of a connected socket and leaves the receiving direction open.
 */
#include "zel/platform/socket.h"

#include <winsock2.h>

namespace zel {
namespace platform {

bool shutdownSend(std::intptr_t descriptor)
{
    return ::shutdown(static_cast<SOCKET>(descriptor), SD_SEND) == 0;
}

} // namespace platform
} // namespace zel
