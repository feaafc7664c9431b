// What the installer hands to a plug-in function, declared from the
// installer's documented calling convention.
#pragma once

#include <windows.h>

namespace shellpath {

// Called by the installer with a notification number; the answer is ignored
// by this plug-in's installers but must be there.
using PluginCallback = UINT_PTR (__cdecl *)(int message);

// The block of extra parameters that follows the stack in every call.
struct ExtraParameters {
    void *executionFlags;
    int (__stdcall *executeCodeSegment)(int segment, HWND parent);
    void (__stdcall *validateFileName)(char *fileName);
    int (__stdcall *registerPluginCallback)(HMODULE module, PluginCallback callback);
};

} // namespace shellpath
