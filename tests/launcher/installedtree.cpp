#include "installedtree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include "metainfo.h"
#include "standinclient.h"

namespace InstalledTree {

namespace {

const int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

QString desktopEntry(const QString &root)
{
    return root + QStringLiteral("/share/applications/zel-launcher.desktop");
}

QString desktopEntryValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QString();
}

// The value's own escapes first, then the field codes, then the quoting of
// the command line.
QStringList execArguments(QString value)
{
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            unescaped += next == QLatin1Char('s') ? QChar(QLatin1Char(' '))
                       : next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                       : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                       : next;
        } else {
            unescaped += value.at(i);
        }
    }

    // Field codes next, as desktops expand them, before the quoting is read;
    // the launcher's entry has only the literal percent sign.
    unescaped.replace(QStringLiteral("%%"), QStringLiteral("%"));

    QStringList arguments;
    QString current;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                current += unescaped.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any || !current.isEmpty())
                arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        arguments << current;
    return arguments;
}

void checkLayout(const QString &root)
{
    const struct {
        const char *path;
        bool executable;
    } files[] = {
        {"lib/zel/Zel", true},
        {"lib/zel/launcher", true},
        {"lib/zel/Zel_config.ini", false},
        {"share/applications/zel-launcher.desktop", false},
        {"share/doc/zel/copyright", false},
        {"share/doc/zel/changelog.gz", false},
        {"share/man/man1/zel.1.gz", false},
    };
    for (const auto &file : files) {
        const QFileInfo info(root + QLatin1Char('/') + QLatin1String(file.path));
        QVERIFY2(info.isFile(), qPrintable(info.filePath()));
        QCOMPARE(info.isExecutable(), file.executable);
    }

    // Under DESTDIR only a relative link leads to the launcher beside it.
    const QFileInfo link(root + QStringLiteral("/bin/zel"));
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), QFileInfo(root + QStringLiteral("/lib/zel/launcher")).canonicalFilePath());

    for (int size : iconSizes) {
        const QString path = root + QStringLiteral("/share/icons/hicolor/%1x%1/apps/zel.png").arg(size);
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
    }

    // Software centres find the program by its metainfo's desktop entry.
    const Metainfo info = readMetainfo(root + QStringLiteral("/share"));
    QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
    QCOMPARE(info.id, info.fileId);
    QVERIFY2(QFileInfo(root + QStringLiteral("/share/applications/") + info.launchable).isFile(),
             qPrintable(info.launchable));

    QSettings settings(root + QStringLiteral("/lib/zel/Zel_config.ini"), QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    settings.beginGroup(QStringLiteral("version"));
    QCOMPARE(settings.value(QStringLiteral("ver")).toString(), QStringLiteral(ZEL_PROJECT_VERSION));
    QCOMPARE(settings.value(QStringLiteral("name")).toString(), QStringLiteral("Zel"));

    const QString source = QStringLiteral(ZEL_SOURCE_DIR "/client/app-res/img");
    const QString installed = root + QStringLiteral("/lib/zel/app-res/img");
    QDirIterator images(source, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(images.hasNext());
    while (images.hasNext()) {
        const QString relative = QDir(source).relativeFilePath(images.next());
        const QFileInfo copy(installed + QLatin1Char('/') + relative);
        QVERIFY2(copy.isFile(), qPrintable(relative));
        QCOMPARE(copy.size(), images.fileInfo().size());
    }
}

void checkDesktopEntry(const QString &root, const QString &prefix)
{
    const QString entry = desktopEntry(root);
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validate.waitForFinished(30000), "desktop-file-validate not found (desktop-file-utils)");
    const QByteArray complaints = validate.readAll();
    QVERIFY2(validate.exitCode() == 0 && complaints.isEmpty(), complaints.constData());

    QCOMPARE(desktopEntryValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
    // The path as it is after the package or DESTDIR tree is in place.
    QCOMPARE(execArguments(desktopEntryValue(entry, QStringLiteral("Exec"))),
             QStringList{prefix + QStringLiteral("/lib/zel/launcher")});
    QCOMPARE(desktopEntryValue(entry, QStringLiteral("Icon")), QStringLiteral("zel"));
    QCOMPARE(desktopEntryValue(entry, QStringLiteral("StartupWMClass")), QStringLiteral(ZEL_WINDOW_CLASS));
}

void checkStart(const QString &root, const QString &program, const QStringList &arguments, const QString &workFolder)
{
    // The real client needs a desktop session; a stand-in in its place shows
    // that the installed launcher finds it beside itself.
    const QString client = root + QStringLiteral("/lib/zel/Zel");
    QVERIFY(QFile::remove(client));
    QVERIFY(StandInClient::install(client));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No per-user install to fall back on.
    env.insert(QStringLiteral("XDG_DATA_HOME"), workFolder + QStringLiteral("/empty data home"));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(workFolder);
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(program, arguments);
    QVERIFY(launcher.waitForFinished(60000));
    QCOMPARE(launcher.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(StandInClient::read(client).complete, 20000);
    QCOMPARE(StandInClient::read(client).arguments, QStringList());
    // The stand-in's note is the test's own, not an installed file.
    QVERIFY(QFile::remove(root + QStringLiteral("/lib/zel/record")));
}

} // namespace InstalledTree
