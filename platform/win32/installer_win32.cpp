#include "zel/platform/installer.h"

#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

namespace zel {
namespace platform {

namespace {

// The system's code for "the requested operation requires elevation".
constexpr DWORD elevationRequired = 740;

// One argument quoted the way CommandLineToArgvW and the C runtime split a
// command line: backslashes are literal unless they precede a double quote.
void appendQuoted(std::wstring &line, const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring joinedArguments(const std::vector<std::wstring> &arguments)
{
    std::wstring line;
    for (const std::wstring &argument : arguments) {
        if (!line.empty())
            line += L' ';
        appendQuoted(line, argument);
    }
    return line;
}

// An installer whose manifest asks for administrator rights cannot be started
// with CreateProcess; the shell shows the elevation prompt instead.
bool startElevated(const std::wstring &program, const std::wstring &parameters)
{
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return false;
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return true;
}

} // namespace

bool startInstaller(const std::wstring &program, const std::vector<std::wstring> &arguments)
{
    if (program.empty())
        return false;

    std::wstring commandLine;
    appendQuoted(commandLine, program);
    const std::wstring parameters = joinedArguments(arguments);
    if (!parameters.empty()) {
        commandLine += L' ';
        commandLine += parameters;
    }
    // CreateProcessW may write into the command line buffer.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);

    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE, nullptr, nullptr,
                        &startup, &process)) {
        if (GetLastError() == elevationRequired)
            return startElevated(program, parameters);
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace platform
} // namespace zel
