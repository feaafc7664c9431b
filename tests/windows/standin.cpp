// Stands in for Zel.exe, which needs Qt WebEngine and cannot be built with
// mingw, and for a downloaded installer where a test needs no real one:
// appends how it was started to the file named by ZEL_STANDIN_RECORD, as
// "key=value" lines (UTF-8), and ends; "version=" is the text of the
// "version.txt" beside it, when there is one. With ZEL_STANDIN_HOLD naming a
// file it then runs on like a client until that file is gone: it holds
// "zelLock" in the temporary folder the way the client's lock does, its own
// image, every DLL beside it mapped (as the client's Qt and engine DLLs) and
// "version.txt" open, and writes "held=1" once it holds them. While it runs,
// a file named like the hold file plus ".ping" makes it read "version.txt"
// anew by its path, as the client loads resources and starts helpers long
// after its start, and answer "alive=" with that text.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "wideutf8.h"

namespace {

std::wstring besideSelf(const wchar_t *name)
{
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// The first line of version.txt beside the program, read by its path now.
std::string versionText()
{
    HANDLE file = ::CreateFileW(besideSelf(L"version.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    char buffer[64] = {};
    DWORD read = 0;
    ::ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
    ::CloseHandle(file);
    std::string text(buffer, read);
    return text.substr(0, text.find_first_of("\r\n"));
}

void append(const wchar_t *record, const std::string &text)
{
    HANDLE file = ::CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

} // namespace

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
    text += "folder=" + utf8(folder) + "\n";
    const std::string version = versionText();
    if (!version.empty())
        text += "version=" + version + "\n";
    text += "end=1\n";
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
    // Its files in use as a running client's are: the DLLs mapped, a data
    // file open (read and delete sharing, as resource files are opened).
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(besideSelf(L"*.dll").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            ::LoadLibraryExW(besideSelf(found.cFileName).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    HANDLE data = ::CreateFileW(besideSelf(L"version.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    append(record, "held=1\n");
    const std::wstring ping = std::wstring(hold) + L".ping";
    // Bounded, so that a test that fails half-way leaves no process behind.
    for (int i = 0; i < 3000 && ::GetFileAttributesW(hold) != INVALID_FILE_ATTRIBUTES; ++i) {
        if (::GetFileAttributesW(ping.c_str()) != INVALID_FILE_ATTRIBUTES) {
            append(record, "alive=" + versionText() + "\n");
            ::DeleteFileW(ping.c_str());
        }
        ::Sleep(100);
    }
    if (data != INVALID_HANDLE_VALUE)
        ::CloseHandle(data);
    ::CloseHandle(held);
    ::DeleteFileW(lock);
    return 0;
}
