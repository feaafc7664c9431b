/*
 * Mounts a small tmpfs on a fresh folder and later unmounts and removes it; unmounting does not
 * leave the new mount namespace.
 */
#include "smalldisk.h"

#include <QByteArray>

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

QString mountSmallDisk()
{
    char folder[] = "/tmp/zel-small-disk-XXXXXX";
    if (!::mkdtemp(folder))
        return QString();
    // Marking the mounts private comes before the tmpfs, which could otherwise propagate to the
    // parent namespace.
    const bool mounted = ::unshare(CLONE_NEWNS) == 0
                         && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                         && ::mount("tmpfs", folder, "tmpfs", 0, "size=1m") == 0;
    if (!mounted) {
        ::rmdir(folder);
        return QString();
    }
    return QString::fromLocal8Bit(folder);
}

void unmountSmallDisk(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QByteArray path = folder.toLocal8Bit();
    ::umount(path.constData());
    ::rmdir(path.constData());
}
