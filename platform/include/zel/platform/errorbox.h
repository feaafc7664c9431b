// The one error message a program without a window of its own shows.
#pragma once

#include <string>

namespace zel {
namespace platform {

// Shows a modal error message with an OK button and no owner window, and
// returns once it is dismissed. The text also goes to standard error where
// there is one, so that it is never lost when no dialog can be shown.
void showErrorBox(const std::wstring &caption, const std::wstring &text);

} // namespace platform
} // namespace zel
