#include "compositing_p.h"

// Windows blends the per-pixel alpha of a frameless translucent window (Qt
// makes it a layered window) with or without desktop composition, and DWM
// always composes from Windows 8 on; macOS and Wayland always compose.
bool CompositingPlatform::blends()
{
    return true;
}

bool CompositingPlatform::mayChange(const QByteArray &eventType, void *message)
{
    Q_UNUSED(eventType)
    Q_UNUSED(message)
    return false;
}
