/*
 * Turns the note of a failed update into a text for the user. take() parses the note and deletes
 * it in the same call, so the caller must keep the Failure it gets. message() then chooses the
 * text by the code alone.
 */
#include "updatefailurenote.h"

#include <QDebug>
#include <QFile>

#include "updatelog.h"

namespace UpdateFailureNote {

namespace {

const char noteName[] = "update_failed.txt";
// The installer writes a few short lines; anything longer is not its note.
const qint64 noteLimit = 4096;

} // namespace

QString notePath(const QString &updateFolder)
{
    return updateFolder + QLatin1Char('/') + QLatin1String(noteName);
}

bool take(const QString &updateFolder, Failure *failure)
{
    QFile file(notePath(updateFolder));
    if (!file.exists())
        return false;
    Failure read;
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.read(noteLimit).split('\n');
        for (const QByteArray &raw : lines) {
            // Trimming also drops the '\r' of Windows line ends, so "code=5\r" gives 5. A code
            // that is not a number becomes 0, and of repeated keys the last one wins.
            const QByteArray line = raw.trimmed();
            if (line.startsWith("version="))
                read.version = QString::fromLatin1(line.mid(8));
            else if (line.startsWith("code="))
                read.code = line.mid(5).toInt();
        }
        file.close();
    }
    // Once told is enough: a note left behind would come back at every start.
    if (!file.remove())
        qCDebug(lcUpdate) << "UpdateFailureNote: cannot remove" << file.fileName() << file.errorString();
    // `failure` may be null: the note is still removed and reported.
    if (failure)
        *failure = read;
    return true;
}

QString message(const Failure &failure)
{
    switch (failure.code) {
    case 3:
        return QStringLiteral("无法写入安装文件夹，请联系客服");
    case 4:
        return QStringLiteral("客户端未退出，更新未完成");
    case 5:
        return QStringLiteral("磁盘空间不足，更新未完成");
    case 6:
        return QStringLiteral("更新未完成，下次启动时将再次尝试");
    // Code 0 and unknown codes end here.
    default:
        return QStringLiteral("上次更新未完成，请重新下载安装");
    }
}

} // namespace UpdateFailureNote
