#pragma once

#include <string>

// UTF-16 from the Windows API to the UTF-8 that the test programs print.
std::string utf8(const std::wstring &text);
