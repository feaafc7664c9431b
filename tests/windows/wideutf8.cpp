/*
 * Converts UTF-16 text by measuring the UTF-8 length, filling a string of that size and dropping
 * the terminator counted by length -1.
 */
#include "wideutf8.h"

#include <windows.h>

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}
