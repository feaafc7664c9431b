#include "pendingupdate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "launcher.h"

namespace Launcher {

namespace {

const char pendingName[] = "pending";
const char readyName[] = "ready";
const char replacedName[] = "replaced";
const char journalName[] = "Zel_replaced.txt";
// What the apply has moved in so far, for an apply cut short.
const char movedInName[] = "Zel_moved_in.txt";
const char recordName[] = "Zel_files.txt";
const char settingsName[] = "Zel_config.ini";
// The installer's record lists a few hundred short names.
const qint64 recordLimit = 1024 * 1024;

QString in(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

bool plainRelative(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool moveFile(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (QFile::rename(from, to))
        return true;
    qDebug() << "launcher: cannot move" << QDir::toNativeSeparators(from) << "to" << QDir::toNativeSeparators(to);
    return false;
}

bool appendLine(const QString &path, const QString &line)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    const QByteArray bytes = QDir::toNativeSeparators(line).toUtf8() + "\r\n";
    const bool written = file.write(bytes) == bytes.size();
    // On disk before the move it records, so that a cut apply knows it.
    return file.flush() && written;
}

// Removes the folders above path up to (not including) top while they are empty.
void removeEmptyParents(const QString &path, const QString &top)
{
    QDir dir = QFileInfo(path).absoluteDir();
    const QString stop = QDir(top).absolutePath();
    while (dir.absolutePath().startsWith(stop + QLatin1Char('/')) && dir.rmdir(dir.absolutePath()))
        dir.cdUp();
}

// The new version's names: its record, then the record itself last, so that
// "pending/Zel_files.txt" is there for as long as the apply is not done.
QStringList newNames(const QString &pending, const QString &installFolder)
{
    QString record = in(pending, QLatin1String(recordName));
    if (!QFile::exists(record))
        record = in(installFolder, QLatin1String(recordName));
    QStringList names = readRecord(record);
    names.removeAll(QLatin1String(recordName));
    names.removeAll(QLatin1String(settingsName));
    names << QLatin1String(settingsName) << QLatin1String(recordName);
    return names;
}

QString asideFolder(const QString &installFolder)
{
    return in(installFolder, QLatin1String(replacedName));
}

// What this apply, or one that was cut short, has moved in so far.
QStringList movedInSoFar(const QString &installFolder)
{
    return readRecord(in(asideFolder(installFolder), QLatin1String(movedInName)));
}

bool movedIn(const QString &name, const QStringList &movedInNames, const QString &installFolder)
{
    return movedInNames.contains(name) && QFile::exists(in(installFolder, name));
}

void rollBack(const QString &installFolder, const QStringList &incoming)
{
    const QString pending = pendingFolder(installFolder);
    const QString aside = asideFolder(installFolder);
    const QStringList movedInNames = movedInSoFar(installFolder);
    for (const QString &name : incoming) {
        if (movedIn(name, movedInNames, installFolder) && !QFile::exists(in(pending, name)))
            moveFile(in(installFolder, name), in(pending, name));
    }
    QFile::remove(in(aside, QLatin1String(movedInName)));
    const QString journal = in(aside, QLatin1String(journalName));
    for (const QString &name : readRecord(journal)) {
        if (QFile::exists(in(aside, name)) && !QFile::exists(in(installFolder, name)))
            moveFile(in(aside, name), in(installFolder, name));
        removeEmptyParents(in(aside, name), aside);
    }
    QFile::remove(journal);
    QDir(aside).rmdir(aside);
}

} // namespace

QString pendingFolder(const QString &installFolder)
{
    return in(installFolder, QLatin1String(pendingName));
}

QString readyMarker(const QString &installFolder)
{
    return in(pendingFolder(installFolder), QLatin1String(readyName));
}

QString installFolderOfPending(const QString &folder)
{
    QDir dir(folder);
    if (dir.dirName() != QLatin1String(pendingName) || !dir.cdUp())
        return QString();
    return dir.absolutePath();
}

QStringList readRecord(const QString &recordPath)
{
    QFile file(recordPath);
    if (!QFileInfo(recordPath).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    const QList<QByteArray> lines = file.read(recordLimit).split('\n');
    for (const QByteArray &raw : lines) {
        const QString name = QString::fromUtf8(raw.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.isEmpty())
            continue;
        if (!plainRelative(name)) {
            qDebug() << "launcher: record entry ignored:" << name;
            continue;
        }
        if (!names.contains(name))
            names << name;
    }
    return names;
}

bool fileInUse(const QString &path)
{
    QFile program(path);
    return program.exists() && !program.open(QIODevice::ReadWrite);
}

bool clientRunning(const QString &installFolder)
{
    return fileInUse(QDir::fromNativeSeparators(clientProgram(installFolder)));
}

ApplyResult applyPendingUpdate(const QString &installFolder)
{
    const QString pending = pendingFolder(installFolder);
    if (!QFileInfo(readyMarker(installFolder)).isFile())
        return ApplyResult::Nothing;
    if (clientRunning(installFolder)) {
        qDebug() << "launcher: the client runs; the update waits for the next start";
        return ApplyResult::ClientRunning;
    }

    const QString aside = asideFolder(installFolder);
    const QString journal = in(aside, QLatin1String(journalName));
    const QString movedInJournal = in(aside, QLatin1String(movedInName));
    const QStringList incoming = newNames(pending, installFolder);
    // Phase one moves nothing in: what a cut apply moved in is read once.
    const QStringList movedInBefore = movedInSoFar(installFolder);
    // The old version's record: in place until the new one's moves in, aside after.
    QString oldRecord = in(installFolder, QLatin1String(recordName));
    if (movedIn(QLatin1String(recordName), movedInBefore, installFolder))
        oldRecord = in(aside, QLatin1String(recordName));
    QStringList outgoing = readRecord(oldRecord);
    outgoing << QLatin1String(settingsName) << QLatin1String(recordName);
    for (const QString &name : incoming) {
        if (!outgoing.contains(name))
            outgoing << name;
    }

    // The old files aside, each on the journal before it moves.
    QDir().mkpath(aside);
    const QStringList alreadyAside = readRecord(journal);
    for (const QString &name : outgoing) {
        const QString current = in(installFolder, name);
        if (!QFileInfo(current).isFile() || movedIn(name, movedInBefore, installFolder))
            continue;
        if (QFile::exists(in(aside, name))) {
            if (alreadyAside.contains(name)) {
                qDebug() << "launcher: both the old and the aside copy exist:" << QDir::toNativeSeparators(current);
                rollBack(installFolder, incoming);
                return ApplyResult::Failed;
            }
            // Not ours to keep: an earlier cleaning could not remove it.
            QFile::remove(in(aside, name));
        }
        if (!appendLine(journal, name) || !moveFile(current, in(aside, name))) {
            rollBack(installFolder, incoming);
            return ApplyResult::Failed;
        }
        removeEmptyParents(current, installFolder);
    }

    // The new files in; the record last.
    for (const QString &name : incoming) {
        const QString staged = in(pending, name);
        if (!QFileInfo(staged).isFile())
            continue;
        if (QFile::exists(in(installFolder, name)) || !appendLine(movedInJournal, name)
            || !moveFile(staged, in(installFolder, name))) {
            qDebug() << "launcher: cannot put in place:" << QDir::toNativeSeparators(in(installFolder, name));
            rollBack(installFolder, incoming);
            return ApplyResult::Failed;
        }
    }

    QFile::remove(readyMarker(installFolder));
    QFile::remove(movedInJournal);
    for (const QString &name : incoming)
        removeEmptyParents(in(pending, name), pending);
    QDir(pending).rmdir(pending);
    qDebug() << "launcher: the new version is in place";
    removeLeftovers(installFolder);
    return ApplyResult::Applied;
}

void removeLeftovers(const QString &installFolder)
{
    const QString aside = asideFolder(installFolder);
    const QString journal = in(aside, QLatin1String(journalName));
    // While a complete new version waits, what went aside may have to come back.
    if (QFileInfo(journal).isFile() && !QFileInfo(readyMarker(installFolder)).isFile()) {
        bool all = true;
        for (const QString &name : readRecord(journal)) {
            const QString path = in(aside, name);
            if (QFile::exists(path) && !QFile::remove(path)) {
                qDebug() << "launcher: leftover still in use:" << QDir::toNativeSeparators(path);
                all = false;
                continue;
            }
            removeEmptyParents(path, aside);
        }
        if (all)
            QFile::remove(journal);
    }
    if (!QFileInfo::exists(journal))
        QDir(aside).rmdir(aside);

    // Older installers renamed a file in use to "X.old".
    for (const QString &name : readRecord(in(installFolder, QLatin1String(recordName)))) {
        const QString leftover = in(installFolder, name + QLatin1String(".old"));
        if (QFileInfo(leftover).isFile() && !QFile::remove(leftover))
            qDebug() << "launcher: leftover still in use:" << QDir::toNativeSeparators(leftover);
    }
}

} // namespace Launcher
