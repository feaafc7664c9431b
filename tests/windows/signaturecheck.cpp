// The update signature check as the Windows build has it, run under Wine:
//   signaturecheck KEY SIGNATURE FILE
// prints "result=<what the check found>" and exits 0 when the signature
// holds, 1 when not, 2 for bad usage. FILE is taken as wide text, as the
// client hands over the paths of its data folder.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "updatesignature.h"

namespace {

std::string narrow(const wchar_t *text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: signaturecheck KEY SIGNATURE FILE\n");
        return 2;
    }
    using zel::update::SignatureCheck;
    const SignatureCheck result =
        zel::update::verifyFileSignature(narrow(argv[1]), narrow(argv[2]), std::filesystem::path(argv[3]));
    std::printf("result=%s\n", zel::update::describe(result));
    return result == SignatureCheck::Ok ? 0 : 1;
}
