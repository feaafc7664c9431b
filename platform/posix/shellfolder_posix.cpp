#include "zel/platform/shellfolder.h"

namespace zel {
namespace platform {

// There is no shell window here whose token could be borrowed: callers fall
// back to the current user's own folders.
bool shellUserFolderW(int, std::wstring &)
{
    return false;
}

bool shellUserFolderA(void *, int, char *, std::size_t)
{
    return false;
}

} // namespace platform
} // namespace zel
