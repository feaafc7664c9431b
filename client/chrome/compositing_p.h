#pragma once

#include <QByteArray>

// What each window system says about compositing (compositing_x11.cpp,
// compositing_other.cpp).
namespace CompositingPlatform {

// True when translucent pixels blend with what lies behind the window.
bool blends();

// True for a native event after which blends() may answer otherwise. The
// answer changes only once the toolkit has handled the event.
bool mayChange(const QByteArray &eventType, void *message);

} // namespace CompositingPlatform
