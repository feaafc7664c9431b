#include "nativeactivation.h"

#include <cstdint>

namespace {

// Our own view of the head of the Windows message record: a window handle,
// the message number, then the two pointer-sized parameters. The natural
// alignment gives the same layout as the system's on 32 and 64 bits.
struct WindowsMessageView
{
    void *window;
    unsigned int message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

constexpr unsigned int kWmNcActivate = 0x0086;

} // namespace

namespace NativeActivation {

bool readWindowsNcActivate(const QByteArray &eventType, const void *message, NcActivate *out)
{
    if (!message || eventType != QByteArrayLiteral("windows_generic_MSG"))
        return false;
    const auto *msg = static_cast<const WindowsMessageView *>(message);
    if (msg->message != kWmNcActivate)
        return false;
    if (out) {
        out->wParam = msg->wParam;
        out->lParam = msg->lParam;
    }
    return true;
}

} // namespace NativeActivation
