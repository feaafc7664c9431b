#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the window systems report when the user clicks a window that a modal
// dialog blocks, read from the raw native event handed to nativeEvent().
namespace NativeActivation {

// Windows: WM_NCACTIVATE, sent to the modal dialog in a quick run while the
// system flashes it.
struct NcActivate
{
    quintptr wParam = 0;
    qintptr lParam = 0;
};
bool readWindowsNcActivate(const QByteArray &eventType, const void *message, NcActivate *out);

} // namespace NativeActivation
