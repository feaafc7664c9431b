// The installer plug-in: tells an installer, even one running elevated under
// another account, where the desktop user's special folders are.
#include <windows.h>

#include "folderrequest.h"
#include "installerapi.h"
#include "zel/platform/shellfolder.h"

namespace {

// Set when the DLL is attached, before the exported function can run, and passed on when the
// callback is registered.
HMODULE pluginModule = nullptr;

UINT_PTR __cdecl pluginCallback(int)
{
    return 0;
}

void *allocateEntry(std::size_t bytes)
{
    // GPTR gives fixed memory, so the result is a usable pointer and not a handle to lock, and
    // zeroes it, which answerFolderRequest needs for its empty answer.
    return ::GlobalAlloc(GPTR, bytes);
}

void releaseEntry(void *block)
{
    ::GlobalFree(block);
}

// Fits the FolderLookup signature; the context is the parent window that GetFolderPath hands in.
bool shellUserFolder(void *ownerWindow, int csidl, char *buffer, std::size_t bufferSize)
{
    return zel::platform::shellUserFolderA(ownerWindow, csidl, buffer, bufferSize);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        pluginModule = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) void __cdecl GetFolderPath(HWND parent, int stringSize, char *,
                                                            shellpath::StackEntry **top,
                                                            shellpath::ExtraParameters *extra)
{
    // The parameter block and its function pointer may each be null; the request is answered
    // either way.
    if (extra && extra->registerPluginCallback)
        extra->registerPluginCallback(pluginModule, pluginCallback);

    const shellpath::StackMemory memory {allocateEntry, releaseEntry};
    shellpath::answerFolderRequest(top, stringSize, memory, shellUserFolder, parent);
}
