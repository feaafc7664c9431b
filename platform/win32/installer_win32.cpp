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

static HANDLE heldFile(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

OpenedInstaller::~OpenedInstaller()
{
    close();
}

bool OpenedInstaller::open(const std::wstring &program)
{
    close();
    if (program.empty())
        return false;
    // Read sharing only: until the start, nobody may write the file, rename
    // another over it or delete it. The process start opens it for reading
    // and executing, which this sharing allows.
    HANDLE file = CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    m_program = program;
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool OpenedInstaller::isOpen() const
{
    return m_handle != reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

long long OpenedInstaller::read(unsigned char *buffer, std::size_t size)
{
    if (!isOpen())
        return -1;
    const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(heldFile(m_handle), buffer, piece, &got, nullptr))
        return -1;
    return got;
}

void OpenedInstaller::close()
{
    if (isOpen())
        CloseHandle(heldFile(m_handle));
    m_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    m_program.clear();
}

bool OpenedInstaller::start(const std::vector<std::wstring> &arguments)
{
    if (!isOpen())
        return false;

    std::wstring commandLine;
    appendQuoted(commandLine, m_program);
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

    // The file stays held until CreateProcessW has mapped it: the path can
    // name no other file in between. No elevation fallback: the client's
    // installer is per user and asks for none, and a silent update must
    // never raise a prompt.
    const BOOL started = CreateProcessW(m_program.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process);
    close();
    if (!started)
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace platform
} // namespace zel
