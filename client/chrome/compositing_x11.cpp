#include "compositing_p.h"

#include <QGuiApplication>
#include <QX11Info>

#include <xcb/xcb.h>

namespace {

// Core events end at 35 (GenericEvent); the extensions' own events are
// numbered from 64 on.
const int firstExtensionEvent = 64;

} // namespace

bool CompositingPlatform::blends()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    // Qt follows the owner of the screen's _NET_WM_CM_S<n> selection (through
    // XFixes), so this asks no round trip of the X server.
    return QX11Info::isCompositingManagerRunning();
}

bool CompositingPlatform::mayChange(const QByteArray &eventType, void *message)
{
    // A new owner of that selection arrives as an XFixes event. Telling it
    // apart would take the extension's event base; every extension event is
    // cheap enough to recheck for, and they are few.
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    return (event->response_type & 0x7f) >= firstExtensionEvent;
}
