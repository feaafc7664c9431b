/*
 * Finds the program that would open a file or link, by asking xdg-mime and then checking the
 * answer against the desktop entries on disk. forFile first asks for the file's MIME type, while
 * forUrl builds a scheme-handler type from the link; both hand it to defaultEntry, which accepts
 * an entry only if entryRuns finds its program installed. Links have a second chance through
 * fallbackBrowser. Nothing is cached, so each lookup starts processes and blocks the caller
 * meanwhile. On Windows and macOS the Lookup comes back unchanged, with found still true.
 */
#include "desktophandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace DesktopHandler {

namespace {

const int queryTimeoutMs = 3000;
// A desktop entry is a small text file.
const qint64 maxEntryBytes = 64 * 1024;

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)

// One line of xdg-mime's answer; empty when it gives none.
QString xdgMime(const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return QString();
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(program, arguments, QIODevice::ReadOnly);
    // Also false when the program could not start. After a timeout the killed process gets one
    // more second to end, so a single query holds the caller for about four seconds at worst.
    if (!query.waitForFinished(queryTimeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Folders in order of precedence: the user's own comes first, so entryRuns meets a user's entry
// before the system's entry of the same name.
QStringList applicationFolders()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString home = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = env.value(QStringLiteral("XDG_DATA_DIRS"));
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    QStringList folders{home + QStringLiteral("/applications")};
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

// The program a command line starts, as the opener would find it.
bool programExists(const QString &commandLine)
{
    QString program = commandLine.trimmed();
    // A quoted program may hold spaces: "/opt/My App/run" %U gives /opt/My App/run, while firefox
    // %u gives firefox.
    if (program.startsWith(QLatin1Char('"')))
        program = program.mid(1).section(QLatin1Char('"'), 0, 0);
    else
        program = program.section(QLatin1Char(' '), 0, 0);
    if (program.isEmpty())
        return false;
    if (program.startsWith(QLatin1Char('/')))
        return QFileInfo(program).isExecutable() && QFileInfo(program).isFile();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The named desktop entry exists in a data folder and its program is there.
bool entryRuns(const QString &entry)
{
    // Entries are looked up by plain name; a slash would let the name lead out of the applications
    // folders.
    if (entry.isEmpty() || entry.contains(QLatin1Char('/')))
        return false;
    for (const QString &folder : applicationFolders()) {
        QFile file(folder + QLatin1Char('/') + entry);
        if (!QFileInfo(file.fileName()).isFile() || file.size() > maxEntryBytes || !file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QString exec;
        QString tryExec;
        for (const QString &line : lines) {
            // Only the first Exec and TryExec count: later ones belong to the entry's extra
            // actions, such as opening a new window.
            if (line.startsWith(QLatin1String("Exec=")) && exec.isEmpty())
                exec = line.mid(5);
            else if (line.startsWith(QLatin1String("TryExec=")) && tryExec.isEmpty())
                tryExec = line.mid(8);
        }
        // The first readable entry decides, even when its program is gone: a user's entry hides
        // the system's entry of that name. Only a missing, oversized or unreadable file passes the
        // search on to the next folder.
        return programExists(exec) && (tryExec.isEmpty() || programExists(tryExec));
    }
    return false;
}

// The first default entry for the type that would run.
QString defaultEntry(const QString &type)
{
    const QString answer = xdgMime({QStringLiteral("query"), QStringLiteral("default"), type});
    for (const QString &entry : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (entryRuns(entry.trimmed()))
            return entry.trimmed();
    }
    return QString();
}

// Where the desktop's opener goes for a link it has no entry for: the
// user's $BROWSER, or one of the browsers it knows by name.
QString fallbackBrowser()
{
    const QString browser = qEnvironmentVariable("BROWSER");
    for (const QString &candidate : browser.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (programExists(candidate))
            return candidate;
    }
    const char *const known[] = {"x-www-browser", "firefox", "iceweasel", "seamonkey", "mozilla", "epiphany",
                                 "konqueror", "chromium", "chromium-browser", "google-chrome", "www-browser",
                                 "links2", "elinks", "links", "lynx", "w3m"};
    for (const char *name : known) {
        if (!QStandardPaths::findExecutable(QLatin1String(name)).isEmpty())
            return QLatin1String(name);
    }
    return QString();
}

#endif

} // namespace

Lookup forFile(const QString &path)
{
    Lookup lookup;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Parameters after the type are cut: "text/html; charset=utf-8" becomes "text/html".
    lookup.type = xdgMime({QStringLiteral("query"), QStringLiteral("filetype"), path}).section(QLatin1Char(';'), 0, 0);
    // Without xdg-mime nothing can be told, and nothing is claimed either way.
    if (lookup.type.isEmpty())
        return lookup;
    lookup.handler = defaultEntry(lookup.type);
    lookup.found = !lookup.handler.isEmpty();
#else
    Q_UNUSED(path)
#endif
    return lookup;
}

Lookup forUrl(const QUrl &url)
{
    Lookup lookup;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Checked here because an empty answer from defaultEntry does not tell a missing xdg-mime from
    // a missing handler; without this return, found could turn false with nothing asked.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        return lookup;
    lookup.type = QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
    lookup.handler = defaultEntry(lookup.type);
    if (lookup.handler.isEmpty())
        lookup.handler = fallbackBrowser();
    lookup.found = !lookup.handler.isEmpty();
#else
    Q_UNUSED(url)
#endif
    return lookup;
}

} // namespace DesktopHandler
