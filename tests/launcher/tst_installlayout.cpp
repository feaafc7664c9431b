// cmake --install into a prefix under a temporary folder (a user's ~/.local,
// or /usr and /usr/local under DESTDIR) gives the layout the launcher and the
// desktop expect; the desktop entry's launcher starts the client, and the
// install manifest lists every file, so that uninstalling leaves nothing.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "manifestguard.h"
#include "metainfo.h"
#include "standinclient.h"

namespace {

// The Exec key of a desktop entry back into its program: the value's own
// escapes first, then the field codes, then the quoting of the command line.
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

// Every file and link below root, as absolute paths.
QSet<QString> filesBelow(const QString &root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

const int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

class tst_InstallLayout : public QObject
{
    Q_OBJECT

private slots:
    void installStartUninstall_data();
    void installStartUninstall();

private:
    void checkLayout(const QString &root);
    void checkDesktopEntry(const QString &root, const QString &prefix);
    void checkStart(const QString &root, const QString &prefix);
    void checkUninstall(const QString &destDir, const QString &root);

    ManifestGuard m_manifest{QStringLiteral(ZEL_BINARY_DIR "/install_manifest.txt")};
    QTemporaryDir m_dir;
};

void tst_InstallLayout::installStartUninstall_data()
{
    QTest::addColumn<QString>("destDir");
    QTest::addColumn<QString>("prefix");

    // Blanks, a dollar and a percent sign: the entry's quoting must hold.
    QTest::newRow("user prefix") << QString() << m_dir.filePath(QStringLiteral("home $HOME 100%/.local"));
    QTest::newRow("/usr under DESTDIR") << m_dir.filePath(QStringLiteral("package root")) << "/usr";
    QTest::newRow("/usr/local under DESTDIR") << m_dir.filePath(QStringLiteral("local root")) << "/usr/local";
}

void tst_InstallLayout::installStartUninstall()
{
    QFETCH(QString, destDir);
    QFETCH(QString, prefix);
    QVERIFY(m_dir.isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    if (!destDir.isEmpty())
        env.insert(QStringLiteral("DESTDIR"), destDir);
    QProcess install;
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZEL_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(ZEL_BINARY_DIR), QStringLiteral("--prefix"), prefix});
    QVERIFY(install.waitForFinished(240000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());

    const QString root = destDir + prefix;
    checkLayout(root);
    if (QTest::currentTestFailed())
        return;
    checkDesktopEntry(root, prefix);
    if (QTest::currentTestFailed())
        return;
    checkStart(root, prefix);
    if (QTest::currentTestFailed())
        return;
    checkUninstall(destDir, root);
}

void tst_InstallLayout::checkLayout(const QString &root)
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

void tst_InstallLayout::checkDesktopEntry(const QString &root, const QString &prefix)
{
    const QString entry = root + QStringLiteral("/share/applications/zel-launcher.desktop");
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

void tst_InstallLayout::checkStart(const QString &root, const QString &prefix)
{
    // The real client needs a desktop session; a stand-in in its place shows
    // that the installed launcher finds it beside itself.
    const QString client = root + QStringLiteral("/lib/zel/Zel");
    QVERIFY(QFile::remove(client));
    QVERIFY(StandInClient::install(client));

    const QString entry = root + QStringLiteral("/share/applications/zel-launcher.desktop");
    const QStringList exec = execArguments(desktopEntryValue(entry, QStringLiteral("Exec")));
    QVERIFY(!exec.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No per-user install to fall back on.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("empty data home")));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(m_dir.path());
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(root.left(root.size() - prefix.size()) + exec.first(), exec.mid(1));
    QVERIFY(launcher.waitForFinished(60000));
    QCOMPARE(launcher.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(StandInClient::read(client).complete, 20000);
    QCOMPARE(StandInClient::read(client).arguments, QStringList());
    // The stand-in's note is the test's own, not an installed file.
    QVERIFY(QFile::remove(root + QStringLiteral("/lib/zel/record")));
}

// The manifest names the files as they are once in place; under DESTDIR
// they lie below it.
void tst_InstallLayout::checkUninstall(const QString &destDir, const QString &root)
{
    QFile manifest(QStringLiteral(ZEL_BINARY_DIR "/install_manifest.txt"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QSet<QString> listed;
    for (const QByteArray &line : manifest.readAll().split('\n')) {
        if (!line.isEmpty())
            listed.insert(destDir + QString::fromUtf8(line));
    }
    QCOMPARE(listed, filesBelow(root));

    for (const QString &file : listed)
        QVERIFY2(QFile::remove(file), qPrintable(file));
    QCOMPARE(filesBelow(root), QSet<QString>());
}

QTEST_GUILESS_MAIN(tst_InstallLayout)
#include "tst_installlayout.moc"
