#include "packagehandover.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <vector>

#include "desktophandler.h"
#include "updatelog.h"
#include "updatesignature.h"
#include "zel/platform/installer.h"

namespace PackageHandOver {

namespace {

const char folderPrefix[] = "handover-";

// A folder that cannot be removed is only logged, and the new copy goes ahead.
void removeEarlierFolders(const QString &parentFolder)
{
    QDir parent(parentFolder);
    const QStringList earlier = parent.entryList({QLatin1String(folderPrefix) + QLatin1Char('*')},
                                                 QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : earlier) {
        // Never through a link: only folders that this client made.
        const QFileInfo info(parent.filePath(name));
        if (info.isSymLink() || !QDir(info.filePath()).removeRecursively())
            qCDebug(lcUpdate) << "PackageHandOver: earlier hand-over folder not removed:" << info.filePath();
    }
}

} // namespace

QString copyToPrivateFolder(zel::platform::OpenedInstaller &source, const QString &parentFolder,
                            const QString &name)
{
    // A slash in the name could lead the copy's path out of the private folder.
    if (!source.isOpen() || name.isEmpty() || name.contains(QLatin1Char('/'))) {
        qCDebug(lcUpdate) << "PackageHandOver: nothing to copy for" << name;
        return QString();
    }
    // This ends the life of earlier copies under the same parent: a path returned before is no
    // longer usable.
    removeEarlierFolders(parentFolder);
    // mkdtemp: a new folder that only this user can enter, so that nobody
    // else can put another file in the copy's place.
    QTemporaryDir folder(parentFolder + QLatin1Char('/') + QLatin1String(folderPrefix) + QLatin1String("XXXXXX"));
    if (!folder.isValid()) {
        qCDebug(lcUpdate) << "PackageHandOver: no private folder under" << parentFolder << folder.errorString();
        return QString();
    }
    const QString path = folder.filePath(name);
    QFile copy(path);
    // NewOnly: created here, never an existing file or a link.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCDebug(lcUpdate) << "PackageHandOver: cannot create" << path << copy.errorString();
        return QString();
    }
    std::vector<unsigned char> piece(zel::update::readPieceBytes);
    long long got;
    while ((got = source.read(piece.data(), piece.size())) > 0) {
        // Returning here closes the file first, then the folder's destructor removes it with the
        // partial copy.
        if (copy.write(reinterpret_cast<const char *>(piece.data()), got) != got) {
            qCDebug(lcUpdate) << "PackageHandOver: cannot write" << path << copy.errorString();
            return QString();
        }
    }
    // QFile buffers writes, so a full disk may show only at the flush.
    if (got < 0 || !copy.flush()) {
        qCDebug(lcUpdate) << "PackageHandOver: copy of" << name << "failed";
        return QString();
    }
    copy.close();
    // It must outlive this run: the software installer reads it later.
    folder.setAutoRemove(false);
    return path;
}

void discard(const QString &copy)
{
    if (copy.isEmpty())
        return;
    // The prefix is tested before the recursive removal, so a path in some other folder deletes
    // nothing.
    const QString folder = QFileInfo(copy).path();
    if (!QFileInfo(folder).fileName().startsWith(QLatin1String(folderPrefix)) || !QDir(folder).removeRecursively())
        qCDebug(lcUpdate) << "PackageHandOver: not removed:" << folder;
}

bool open(const QString &path)
{
    // The desktop's opener says only that it started: ask first whether
    // any program of this desktop takes the file.
    const DesktopHandler::Lookup handler = DesktopHandler::forFile(path);
    if (!handler.found) {
        qCDebug(lcUpdate) << "PackageHandOver: no program of this desktop opens" << handler.type << path;
        return false;
    }
    qCDebug(lcUpdate) << "PackageHandOver: opening" << path << "with" << (handler.handler.isEmpty() ? QStringLiteral("the desktop's choice") : handler.handler);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace PackageHandOver
