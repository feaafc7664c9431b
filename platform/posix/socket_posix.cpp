/*
 * Half-closes a connected socket with one POSIX call.
 */
#include "zel/platform/socket.h"

#include <sys/socket.h>

namespace zel {
namespace platform {

bool shutdownSend(std::intptr_t descriptor)
{
    // The descriptor itself stays open and still needs closing.
    return ::shutdown(static_cast<int>(descriptor), SHUT_WR) == 0;
}

} // namespace platform
} // namespace zel
