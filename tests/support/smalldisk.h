#pragma once

#include <QString>

// A tmpfs of 1 MiB in a mount namespace of this process alone: a disk that is
// really full, where permission bits would not stop root. Must run before any
// thread starts (unshare refuses a threaded process); empty when it cannot be
// had (no root, no namespaces).
QString mountSmallDisk();
void unmountSmallDisk(const QString &folder);
