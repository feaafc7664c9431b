// Starts a Windows program and reports, as "key=value" lines (UTF-8), what a
// user would see of it and its exit code as Windows has it (Wine's own exit
// status cuts it to 8 bits).
//   processwatch run <program> [arguments...]
//   processwatch box <caption> <program> [arguments...]
//   processwatch windows <program> [arguments...]
//   processwatch pages next|cancel <text> <program> [arguments...]
//   processwatch attach none|next|cancel <text> <image name>
// "windows" reports the most visible top-level windows the program had at
// once while it ran. "box" waits for the program's message box with that caption, reads its
// text, presses its OK button, and counts the boxes that appear. "pages"
// reports each new page of a wizard window ("page=" its title and the texts
// of its labels and buttons, "|" between them), and presses a button, Next
// (Install, Finish) or Cancel, once on the page that shows the text
// ("pressed=" that page; pages seen while the window goes follow it).
// "attach" waits up to a minute for a program that something else started
// (by its file name, e.g. an installer that the client starts), watches its
// pages as "pages" does (none: presses nothing) and reports its exit code.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>
#include <string>

#include "wideutf8.h"
#include <vector>

namespace {

void print(const char *key, const std::wstring &value)
{
    std::printf("%s=%s\n", key, utf8(value).c_str());
    std::fflush(stdout);
}

std::wstring quoted(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// A visible dialog window of the process: a message box with the caption,
// or any (a wizard) when there is no caption.
struct BoxSearch
{
    DWORD processId;
    const std::wstring *caption;
    HWND found;
};

BOOL CALLBACK findBox(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<BoxSearch *>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    wchar_t title[256] = {};
    ::GetClassNameW(window, className, 64);
    ::GetWindowTextW(window, title, 256);
    if (owner == search->processId && std::wstring(className) == L"#32770"
        && (!search->caption || *search->caption == title) && ::IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct WindowCount
{
    DWORD processId;
    int count;
};

BOOL CALLBACK countWindows(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<WindowCount *>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && ::IsWindowVisible(window))
        ++search->count;
    return TRUE;
}

BOOL CALLBACK collectText(HWND child, LPARAM parameter)
{
    auto *texts = reinterpret_cast<std::wstring *>(parameter);
    wchar_t className[64] = {};
    ::GetClassNameW(child, className, 64);
    wchar_t text[1024] = {};
    ::GetWindowTextW(child, text, 1024);
    if (std::wstring(className) == L"Static" && text[0] != L'\0') {
        if (!texts->empty())
            *texts += L"|";
        *texts += text;
    }
    return TRUE;
}

BOOL CALLBACK collectPageText(HWND child, LPARAM parameter)
{
    auto *texts = reinterpret_cast<std::wstring *>(parameter);
    wchar_t className[64] = {};
    ::GetClassNameW(child, className, 64);
    wchar_t text[1024] = {};
    ::GetWindowTextW(child, text, 1024);
    const std::wstring kind = className;
    // An icon's label holds its resource number (0xFFFF first), no text.
    if ((kind == L"Static" || kind == L"Button") && text[0] != L'\0' && text[0] != 0xFFFF
        && ::IsWindowVisible(child)) {
        // One report line a page: its lines joined by blanks.
        std::wstring line = text;
        for (wchar_t &c : line) {
            if (c == L'\r' || c == L'\n')
                c = L' ';
        }
        *texts += L"|";
        *texts += line;
    }
    return TRUE;
}

// Reports the pages until the program ends; presses the button (an id of
// the wizard's own buttons) once, on the first page with the text that has
// stood still for half a second with the button enabled.
void watchPages(const PROCESS_INFORMATION &process, int button, const std::wstring &text)
{
    std::wstring shown;
    bool pressed = false;
    DWORD steadySince = ::GetTickCount();
    while (::WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        BoxSearch search = {process.dwProcessId, nullptr, nullptr};
        ::EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            continue;
        wchar_t title[256] = {};
        ::GetWindowTextW(search.found, title, 256);
        std::wstring page = title;
        ::EnumChildWindows(search.found, collectPageText, reinterpret_cast<LPARAM>(&page));
        if (page != shown) {
            shown = page;
            steadySince = ::GetTickCount();
            print("page", page);
            continue;
        }
        HWND control = ::GetDlgItem(search.found, button);
        if (!pressed && page.find(text) != std::wstring::npos && ::GetTickCount() - steadySince > 500 && control
            && ::IsWindowEnabled(control) && ::IsWindowVisible(control)) {
            pressed = true;
            print("pressed", page);
            ::PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
        }
    }
}

// The first process whose program has the file name, opened to wait on.
bool findProcess(const std::wstring &image, PROCESS_INFORMATION &process)
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found; more = ::Process32NextW(snapshot, &entry)) {
        if (::lstrcmpiW(entry.szExeFile, image.c_str()) != 0)
            continue;
        process.hProcess = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        process.dwProcessId = entry.th32ProcessID;
        found = process.hProcess != nullptr;
    }
    ::CloseHandle(snapshot);
    return found;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 3)
        return 2;
    const std::wstring mode = argv[1];
    const bool box = mode == L"box";
    const bool attach = mode == L"attach";
    const bool pages = mode == L"pages" || (attach && argc > 2 && std::wstring(argv[2]) != L"none");
    if ((box && argc < 4) || ((pages || attach) && argc < 5))
        return 2;
    const std::wstring caption = box ? argv[2] : std::wstring();
    const int button = pages && std::wstring(argv[2]) == L"cancel" ? IDCANCEL : IDOK;
    const std::wstring pageText = pages ? argv[3] : std::wstring();
    const int first = pages || attach ? 4 : box ? 3 : 2;

    PROCESS_INFORMATION process = {};
    if (attach) {
        bool found = false;
        for (int i = 0; i < 1200 && !(found = findProcess(argv[first], process)); ++i)
            ::Sleep(50);
        if (!found) {
            std::printf("started=0\nerror=not found\n");
            return 1;
        }
        std::printf("started=1\n");
        std::fflush(stdout);
    }

    std::wstring commandLine;
    for (int i = first; i < argc; ++i) {
        if (!commandLine.empty())
            commandLine += L' ';
        commandLine += quoted(argv[i]);
    }
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!attach) {
        if (!::CreateProcessW(argv[first], buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process)) {
            std::printf("started=0\nerror=%lu\n", ::GetLastError());
            return 1;
        }
        std::printf("started=1\n");
        std::fflush(stdout);
    }

    if (mode == L"windows") {
        int most = 0;
        while (::WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
            WindowCount search = {process.dwProcessId, 0};
            ::EnumWindows(countWindows, reinterpret_cast<LPARAM>(&search));
            if (search.count > most)
                most = search.count;
        }
        std::printf("windows=%d\n", most);
    }
    if (pages)
        watchPages(process, button, pageText);

    int boxes = 0;
    if (box) {
        // Polls for up to a minute; a box that was answered may be followed
        // by another one, which is counted too.
        for (int round = 0; round < 600; ++round) {
            if (::WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
                break;
            BoxSearch search = {process.dwProcessId, &caption, nullptr};
            ::EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
            if (!search.found)
                continue;
            ++boxes;
            std::wstring texts;
            ::EnumChildWindows(search.found, collectText, reinterpret_cast<LPARAM>(&texts));
            print("box.text", texts);
            ::PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // Wait for this box to go before looking for another.
            for (int i = 0; i < 100 && ::IsWindow(search.found) && ::IsWindowVisible(search.found); ++i)
                ::Sleep(50);
        }
        std::printf("boxes=%d\n", boxes);
    }
    if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        std::printf("ended=0\n");
        ::TerminateProcess(process.hProcess, 1);
        return 1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    std::printf("ended=1\nexit=%ld\n", static_cast<long>(code));
    std::fflush(stdout);
    if (process.hThread)
        ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
}
