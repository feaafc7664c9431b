#pragma once

#include <sys/resource.h>

// The file-size limit of this process lowered for one scope; a write past it
// fails with EFBIG instead of raising SIGXFSZ. A disk that is full for this
// process alone: permission bits do not stop root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};
