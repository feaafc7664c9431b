#include "nativeactivation.h"

#include <cstdint>
#include <cstring>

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

// X11 wire layout of the events we read (byte offsets in the 32-byte event).
constexpr std::uint8_t kXcbButtonPress = 4;
constexpr std::uint8_t kXcbButtonRelease = 5;
constexpr std::uint8_t kXcbFocusIn = 9;
constexpr std::uint8_t kXcbFocusOut = 10;
constexpr std::uint8_t kXcbGenericEvent = 35;
constexpr std::uint8_t kNotifyNormal = 0;
constexpr std::uint16_t kXiButtonPress = 4;
constexpr std::uint16_t kXiButtonRelease = 5;
constexpr int kCoreButtonDetailOffset = 1;
constexpr int kCoreButtonWindowOffset = 12;
constexpr int kFocusWindowOffset = 4;
constexpr int kFocusModeOffset = 8;
constexpr int kGenericTypeOffset = 8;
constexpr int kXiDetailOffset = 16;
constexpr int kXiEventWindowOffset = 24;
// Buttons 4 to 7 are the wheel's notches (and 8, 9 back and forward):
// scrolling over a window is not a click on it.
constexpr std::uint32_t kFirstButton = 1;
constexpr std::uint32_t kLastClickButton = 3;

bool isXcb(const QByteArray &eventType, const void *message)
{
    return message && eventType == QByteArrayLiteral("xcb_generic_event_t");
}

template <typename T>
T readAt(const void *message, int offset)
{
    T value;
    std::memcpy(&value, static_cast<const unsigned char *>(message) + offset, sizeof value);
    return value;
}

// The top bit marks events sent by another client.
std::uint8_t xcbType(const void *message)
{
    return readAt<std::uint8_t>(message, 0) & 0x7f;
}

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

bool readXcbFocusChange(const QByteArray &eventType, const void *message, quint32 *window)
{
    if (!isXcb(eventType, message))
        return false;
    const std::uint8_t type = xcbType(message);
    if (type != kXcbFocusIn && type != kXcbFocusOut)
        return false;
    if (readAt<std::uint8_t>(message, kFocusModeOffset) != kNotifyNormal)
        return false;
    if (window)
        *window = readAt<std::uint32_t>(message, kFocusWindowOffset);
    return true;
}

bool readXcbButton(const QByteArray &eventType, const void *message, quint32 *window)
{
    if (!isXcb(eventType, message))
        return false;
    const std::uint8_t type = xcbType(message);
    std::uint32_t target = 0;
    std::uint32_t button = 0;
    if (type == kXcbButtonPress || type == kXcbButtonRelease) {
        button = readAt<std::uint8_t>(message, kCoreButtonDetailOffset);
        target = readAt<std::uint32_t>(message, kCoreButtonWindowOffset);
    } else if (type == kXcbGenericEvent) {
        const auto xiType = readAt<std::uint16_t>(message, kGenericTypeOffset);
        if (xiType != kXiButtonPress && xiType != kXiButtonRelease)
            return false;
        button = readAt<std::uint32_t>(message, kXiDetailOffset);
        target = readAt<std::uint32_t>(message, kXiEventWindowOffset);
    } else {
        return false;
    }
    if (button < kFirstButton || button > kLastClickButton)
        return false;
    if (window)
        *window = target;
    return true;
}

} // namespace NativeActivation
