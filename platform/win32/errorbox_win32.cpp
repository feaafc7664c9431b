/*
 * Shows an error message box with one OK button and waits until it closes.
 */
#include "zel/platform/errorbox.h"

#include <windows.h>

namespace zel {
namespace platform {

void showErrorBox(const std::wstring &caption, const std::wstring &text)
{
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
}

} // namespace platform
} // namespace zel
