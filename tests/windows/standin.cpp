// Stands in for Zel.exe, which needs Qt WebEngine and cannot be built with
// mingw, and for a downloaded installer where a test needs no real one:
// appends how it was started to the file named by ZEL_STANDIN_RECORD, as
// "key=value" lines (UTF-8), and ends. With ZEL_STANDIN_HOLD naming a file
// it then runs on like a client: it holds "zelLock" in the temporary folder
// the way the client's lock does (and its own image, as any running
// program) until that file is gone, and writes "held=1" once it holds it.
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

    wchar_t hold[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"ZEL_STANDIN_HOLD", hold, MAX_PATH))
        return 0;
    wchar_t lock[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, lock);
    // A fresh Wine prefix has no temporary folder yet.
    ::CreateDirectoryW(lock, nullptr);
    ::lstrcatW(lock, L"zelLock");
    // Open without delete sharing, as the client keeps its lock file.
    HANDLE held = ::CreateFileW(lock, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 4;
    file = ::CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::WriteFile(file, "held=1\n", 7, &written, nullptr);
        ::CloseHandle(file);
    }
    // Bounded, so that a test that fails half-way leaves no process behind.
    for (int i = 0; i < 3000 && ::GetFileAttributesW(hold) != INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(100);
    ::CloseHandle(held);
    ::DeleteFileW(lock);
    return 0;
}
