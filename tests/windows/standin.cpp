// Stands in for Zel.exe, which needs Qt WebEngine and cannot be built with
// mingw, and for a downloaded installer where a test needs no real one:
// appends how it was started to the file named by ZEL_STANDIN_RECORD, as
// "key=value" lines (UTF-8), and ends.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "wideutf8.h"

int main()
{
    wchar_t record[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"ZEL_STANDIN_RECORD", record, MAX_PATH))
        return 2;

    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    int count = 0;
    LPWSTR *arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);

    std::string text = "program=" + utf8(self) + "\ncommandline=" + utf8(::GetCommandLineW())
        + "\narguments=" + std::to_string(count - 1) + "\n";
    for (int i = 1; i < count; ++i)
        text += "argument=" + utf8(arguments[i]) + "\n";
    text += "folder=" + utf8(folder) + "\nend=1\n";
    ::LocalFree(arguments);

    HANDLE file = ::CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return 0;
}
