// Runs the win32 platform layer under Wine and prints what it found as
// "key=value" lines (UTF-8, LF), which tst_win32platform checks.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>

#include "wideutf8.h"

#include "folderrequest.h"
#include "zel/platform/installer.h"
#include "zel/platform/shellfolder.h"
#include "zel/platform/system.h"

namespace {

// Calls the platform layer in one of several modes and prints each answer through print(), leaving
// the judgement to the reader of the lines. main picks the mode from the first argument and passes
// on any paths or names as wide text. Results are mostly preset to a marker such as "untouched" or
// 99, so the output shows whether a call wrote anything. The modes share no data in memory, but
// the system mode changes the process's environment and current folder as it goes, so the order of
// its steps matters.
void print(const char *key, const std::string &value)
{
    std::printf("%s=%s\n", key, value.c_str());
}

const char *dpiName(zel::platform::DpiAwarenessResult result)
{
    using zel::platform::DpiAwarenessResult;
    switch (result) {
    case DpiAwarenessResult::Unavailable: return "Unavailable";
    case DpiAwarenessResult::Succeeded: return "Succeeded";
    case DpiAwarenessResult::AccessDenied: return "AccessDenied";
    case DpiAwarenessResult::Failed: return "Failed";
    }
    // Reached only by a value outside the listed enumerators.
    return "?";
}

// Gives -1 when the file cannot be queried, which keeps a missing file apart from an empty one
// with size 0.
long long fileSize(const wchar_t *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return -1;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // A high part of 1 and a low part of 5 give 4294967301.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void probeSystem()
{
    namespace p = zel::platform;
    // DPI awareness belongs to the whole process, so this has to be the first request; the next
    // line shows the answer once it has been set.
    print("dpi.first", dpiName(p::setProcessDpiAwarenessInternal(1)));
    print("dpi.second", dpiName(p::setProcessDpiAwarenessInternal(1)));
    print("dpiaware", p::setProcessDpiAware() ? "1" : "0");

    unsigned major = 99;
    unsigned minor = 99;
    const bool versionRead = p::workstationVersion(major, minor);
    print("version.read", versionRead ? "1" : "0");
    print("version", std::to_string(major) + "." + std::to_string(minor));
    print("memory", std::to_string(p::totalPhysicalMemory()));

    std::string kill;
    // The separator goes in front of every part but the first, so the borders between arguments
    // stay visible in one line.
    for (const std::wstring &part : p::taskKillCommand(L"Zel.exe"))
        kill += (kill.empty() ? "" : "|") + utf8(part);
    print("taskkill", kill);
    std::wstring privateFolder = L"untouched";
    std::string problem;
    const bool privateOk = p::privateTempFolder(L"C:/temp", privateFolder, problem);
    print("privatetemp", (privateOk ? "1 " : "0 ") + utf8(privateFolder) + " [" + problem + "]");
    print("root", p::runningAsRoot() ? "1" : "0");
    const std::wstring self = p::executablePath();
    const std::wstring tail = L"\\win32probe.exe";
    // The length is compared first, because the unsigned subtraction would wrap for a path shorter
    // than the tail. Using > also requires something in front of the backslash.
    print("selfpath.ends", self.size() > tail.size() && self.compare(self.size() - tail.size(), tail.size(), tail) == 0
                               ? "1" : "0");

    // A blank and two letters outside ASCII, from different scripts: a detour through a narrow
    // code page could lose one of them.
    const std::wstring value = L"C:/start dir/cmd.exe \u00fc\u4e2d";
    print("env.set", p::setEnvironmentVariable(L"ZEL_PROBE", value) ? "1" : "0");
    // Zeroed, so a variable that cannot be read compares as empty text and prints 0.
    wchar_t readBack[256] = {};
    ::GetEnvironmentVariableW(L"ZEL_PROBE", readBack, 256);
    print("env.same", value == readBack ? "1" : "0");

    // A new file is created empty; an existing one keeps what it holds.
    ::DeleteFileW(L"probe-cmd.exe");
    // Any leftover of an earlier run was deleted just above, so this really creates the file.
    print("touch.new", p::touchFile(L"probe-cmd.exe") ? "1" : "0");
    print("touch.new.size", std::to_string(fileSize(L"probe-cmd.exe")));
    // Opened with share mode 0, so the handle has to be closed before touchFile opens the same
    // file below.
    HANDLE file = ::CreateFileW(L"probe-cmd.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, "keep", 4, &written, nullptr);
    ::CloseHandle(file);
    print("touch.existing", p::touchFile(L"probe-cmd.exe") ? "1" : "0");
    print("touch.existing.size", std::to_string(fileSize(L"probe-cmd.exe")));
    // The parent of this path is a file, not a folder, so nothing can be created there.
    print("touch.underfile", p::touchFile(L"probe-cmd.exe\\cmd.exe") ? "1" : "0");
    ::DeleteFileW(L"probe-cmd.exe");

    // The start-up step, from a folder of its own written as Qt writes paths.
    ::CreateDirectoryW(L"start folder", nullptr);
    ::SetCurrentDirectoryW(L"start folder");
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    // Read back from the system, so it is absolute, then turned to forward slashes: "C:\x\start
    // folder" becomes "C:/x/start folder".
    std::wstring start = current;
    for (wchar_t &c : start) {
        if (c == L'\\')
            c = L'/';
    }
    p::redirectComSpec(start);
    // The 16 extra characters leave room for "/cmd.exe" behind a folder of nearly full length.
    wchar_t comSpec[MAX_PATH + 16] = {};
    ::GetEnvironmentVariableW(L"ComSpec", comSpec, MAX_PATH + 16);
    print("comspec.names.start", start + L"/cmd.exe" == comSpec ? "1" : "0");
    // The relative name is looked up in the start folder, which is still current. Afterwards the
    // file goes first and the current folder is left, since a folder that is in use or not empty
    // cannot be removed.
    print("comspec.file.size", std::to_string(fileSize(L"cmd.exe")));
    ::DeleteFileW(L"cmd.exe");
    ::SetCurrentDirectoryW(L"..");
    ::RemoveDirectoryW(L"start folder");
}

// Runs the same calls whether or not a shell window exists; the caller sets that up beforehand and
// knows which answers to expect.
void probeShellFolder()
{
    namespace p = zel::platform;
    std::wstring wide = L"untouched";
    print("wide.ok", p::shellUserFolderW(CSIDL_LOCAL_APPDATA, wide) ? "1" : "0");
    print("wide", utf8(wide));

    char narrow[MAX_PATH] = "untouched";
    print("narrow.ok", p::shellUserFolderA(nullptr, CSIDL_LOCAL_APPDATA, narrow, sizeof narrow) ? "1" : "0");
    print("narrow", narrow);

    // Shorter than MAX_PATH, to see how a caller's small buffer is treated; the marker shows
    // whether it was written to.
    char small[100] = "untouched";
    print("narrow.small.ok", p::shellUserFolderA(nullptr, CSIDL_LOCAL_APPDATA, small, sizeof small) ? "1" : "0");
    print("narrow.small", small);

    std::wstring none = L"untouched";
    print("nofolder.ok", p::shellUserFolderW(0xFF, none) ? "1" : "0");
    print("nofolder", utf8(none));

    // The same folder asked for with this process's own token, to compare.
    wchar_t own[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, own);
    // Stays empty if the lookup fails, so the reader has to check it before comparing with it.
    print("reference", utf8(own));
}

// Our folder-number parser must read every text as the system's does.
int probeParser()
{
    // Covers leading white space, signs, hex prefixes, trailing text, the limits around 2^31 and
    // 2^32, and bytes above 0x7F. "\xa0" and "5" are separate literals because a hex escape would
    // otherwise swallow the 5 as another digit.
    const char *const texts[] = {
        "28", "0x1C", "0X1c", "0x801C", " 28", "\t28", "\n28", "\r28", "\v28", "+28", "-28",
        "28abc", "abc", "", " ", "0x", "0xZ", "0x 10", "0x-5", "-0x1C", "+0x10", "- 5", "-", "+",
        "--5", "+-5", " +5", "007", "08", "0x1g", "1 2", "2147483647", "2147483648",
        "4294967295", "4294967296", "99999999999", "-2147483648", "-2147483649", "0xffffffff",
        "0x100000001", "0x7FFFFFFF", "0x8000001C", "\xa0" "5", "\xef\xbc\x92\xef\xbc\x98",
    };
    int checked = 0;
    int mismatches = 0;
    for (const char *text : texts) {
        // Both sides start from the same odd value, so a result that was never written shows as -7
        // in the mismatch line.
        int expected = -7;
        const bool expectedOk = ::StrToIntExA(text, STIF_SUPPORT_HEX, &expected) != FALSE;
        int actual = -7;
        const bool actualOk = shellpath::parseFolderNumber(text, actual);
        ++checked;
        // The numbers count only when both sides accept the text. Two refusals agree whatever they
        // left behind, while one refusal against one success is a mismatch.
        if (expectedOk != actualOk || (expectedOk && expected != actual)) {
            ++mismatches;
            // The brackets make blanks in the text visible. The key repeats for every mismatch, so
            // the reader needs a multimap.
            std::printf("parse.mismatch=[%s] system %d/%d ours %d/%d\n", text, expectedOk, expected,
                        actualOk, actual);
        }
    }
    print("parse.checked", std::to_string(checked));
    print("parse.mismatches", std::to_string(mismatches));
    return mismatches == 0 ? 0 : 1;
}

// Holds `program` as the update dialog does from its check to its start, and
// meanwhile tries what a swapper would: rename `other` over it, delete it,
// open it for writing. Then starts it with "silenceInstall".
void probeHeldInstaller(const std::wstring &program, const std::wstring &other)
{
    zel::platform::OpenedInstaller installer;
    print("held.open", installer.open(program) ? "1" : "0");
    long long total = 0;
    unsigned char piece[4096];
    long long got;
    // The loop stops at 0, the end of the file, or at a negative result. Only got tells them
    // apart, so a failed read prints "error" and not a partial count.
    while ((got = installer.read(piece, sizeof piece)) > 0)
        total += got;
    print("held.read", got == 0 ? std::to_string(total) : "error");
    // The three attempts come between reading and starting, while the installer is still open.
    // They act on the real file, so one that succeeded would change what the later steps find.
    print("held.swap", ::MoveFileExW(other.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING) ? "done" : "refused");
    print("held.delete", ::DeleteFileW(program.c_str()) ? "done" : "refused");
    // Asks to share everything, so a sharing refusal comes from what the open installer allows and
    // not from this request's own share mode.
    HANDLE writer = ::CreateFileW(program.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    print("held.write", writer == INVALID_HANDLE_VALUE ? "refused" : "done");
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
    print("held.started", installer.start({L"silenceInstall"}) ? "1" : "0");
    // Asked after start(), to show whether starting let go of the file.
    print("held.released", installer.isOpen() ? "0" : "1");
}

} // namespace

// A text value of the current user's registry as "found" and "value".
void probeRegistryValue(const wchar_t *key, const wchar_t *name)
{
    // A text, or a number (printed in decimal).
    wchar_t value[1024] = {};
    // Leaves the last wide character out of the size offered, so the zeroed array still ends the
    // text: 2046 of its 2048 bytes.
    DWORD bytes = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    // Only texts and 32-bit numbers are accepted; a value of another type counts as not found.
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type, value, &bytes);
    print("found", status == ERROR_SUCCESS ? "1" : "0");
    // A number arrives as raw bytes in the text buffer and is copied out. It gets no "exists"
    // line, as it cannot name a file.
    if (status == ERROR_SUCCESS && type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, value, sizeof number);
        print("value", std::to_string(number));
        return;
    }
    print("value", utf8(value));
    // Takes the text as a path and tells whether something is there; after a failed lookup the
    // file system is not asked.
    print("exists", status == ERROR_SUCCESS && ::GetFileAttributesW(value) != INVALID_FILE_ATTRIBUTES ? "1" : "0");
}

// Opens a file as Explorer does on a double click (a shortcut: its target)
// and waits for what it started: "opened", "exit" when the shell handed
// back the process.
void probeOpen(const wchar_t *file)
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // The first flag asks for the process handle, which must be closed below. The second keeps the
    // shell from showing error boxes, which nobody would dismiss in an unattended run.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file;
    info.nShow = SW_SHOWNORMAL;
    // What a shortcut points at, as the shell reads it.
    IShellLinkW *link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void **>(&link)))) {
        IPersistFile *persist = nullptr;
        // Zeroed, so the target line is printed empty when the file cannot be loaded as a
        // shortcut.
        wchar_t target[MAX_PATH] = {};
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist)))) {
            if (SUCCEEDED(persist->Load(file, STGM_READ)))
                link->GetPath(target, MAX_PATH, nullptr, 0);
            persist->Release();
        }
        link->Release();
        print("target", utf8(target));
    }
    const bool opened = ::ShellExecuteExW(&info);
    print("opened", opened ? "1" : "0");
    if (!opened)
        print("error", std::to_string(::GetLastError()) + " " + std::to_string(reinterpret_cast<INT_PTR>(info.hInstApp)));
    // The shell can succeed without handing back a process, for example when a running program
    // takes the file. Then there is nothing to wait for and no "exit" line.
    if (opened && info.hProcess) {
        // 259 is STILL_ACTIVE, so a program that has not ended within 60 seconds is printed as
        // exit 259.
        DWORD code = 259;
        if (::WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(info.hProcess, &code);
        ::CloseHandle(info.hProcess);
        // The cast makes an exit code such as 0xFFFFFFFF read as -1.
        print("exit", std::to_string(static_cast<int>(code)));
    }
    ::CoUninitialize();
}

int main(int argc, char **argv)
{
    // Plain LF lines: the test reads them on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    const char *mode = argc > 1 ? argv[1] : "";
    int status = 0;
    if (std::strcmp(mode, "system") == 0) {
        probeSystem();
    } else if (std::strcmp(mode, "shellfolder") == 0) {
        probeShellFolder();
    } else if (std::strcmp(mode, "parse") == 0) {
        // The only mode whose findings reach the exit status; the others end with 0 even if a call
        // failed, and the printed values tell.
        status = probeParser();
    } else if (std::strcmp(mode, "heldinstaller") == 0 && argc == 4) {
        int count = 0;
        // argv holds the arguments in the narrow code page, which may not be able to express a
        // path, so the wide command line is split again. The array is one block, released with a
        // single LocalFree.
        LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        if (wide && count == 4)
            probeHeldInstaller(wide[2], wide[3]);
        ::LocalFree(wide);
    } else if (std::strcmp(mode, "codepage") == 0) {
        print("acp", std::to_string(::GetACP()));
        print("uilanguage", std::to_string(::GetUserDefaultUILanguage()));
    } else if (std::strcmp(mode, "regvalue") == 0 && argc == 4) {
        int count = 0;
        LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        if (wide && count == 4)
            probeRegistryValue(wide[2], wide[3]);
        ::LocalFree(wide);
    } else if (std::strcmp(mode, "open") == 0 && argc == 3) {
        int count = 0;
        LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        if (wide && count == 3)
            probeOpen(wide[2]);
        ::LocalFree(wide);
    } else {
        // Goes to stderr with status 2, so stdout stays empty and a wrong call differs from the
        // parser's 1.
        std::fprintf(stderr, "usage: win32probe system|shellfolder|parse|heldinstaller PROGRAM OTHER|regvalue KEY NAME|codepage|open FILE\n");
        status = 2;
    }
    std::fflush(stdout);
    return status;
}
