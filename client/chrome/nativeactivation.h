#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the window systems report when the user clicks a window that a modal
// dialog blocks, read from the raw native event handed to nativeEvent() or
// to an application-wide native event filter.
namespace NativeActivation {

// Windows: WM_NCACTIVATE, which the system sends to the modal dialog in a
// quick run while it flashes it.
struct NcActivate
{
    quintptr wParam = 0;
    qintptr lParam = 0;
};
bool readWindowsNcActivate(const QByteArray &eventType, const void *message, NcActivate *out);

// X11: the click shows up as a press and a release on the blocked window
// (XInput 2 or core events) and as a focus out and in of the modal dialog,
// whose focus Qt hands straight back. Only ordinary focus changes count, not
// the ones that keyboard grabs cause.
bool readXcbFocusChange(const QByteArray &eventType, const void *message, quint32 *window);
// Only the three mouse buttons: the wheel's notches (4 to 7) are no clicks.
bool readXcbButton(const QByteArray &eventType, const void *message, quint32 *window);

} // namespace NativeActivation
