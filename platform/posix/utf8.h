#pragma once

#include <string>

namespace zel {
namespace platform {

// Wide text (UTF-32 on this system) as the UTF-8 that file names and the
// environment use here. Always valid UTF-8: a unit that is no Unicode scalar
// value (a lone or paired surrogate unit, anything above U+10FFFF) becomes
// U+FFFD; a NUL stays in the result.
std::string toUtf8(const std::wstring &text);

// And back; a byte that is not part of well-formed UTF-8 becomes U+FFFD.
std::wstring fromUtf8(const std::string &text);

} // namespace platform
} // namespace zel
