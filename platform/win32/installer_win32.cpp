#include "zel/platform/installer.h"

#include <string>
#include <vector>

#include <windows.h>

namespace zel {
namespace platform {

namespace {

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
        // No elevation fallback: the client's installer is per user and asks
        // for none, and a silent update must never raise a prompt.
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace platform
} // namespace zel
