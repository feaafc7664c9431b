// The client's installer, built by makensis from the tree's parts, under
// Wine: the silent install, the installed layout, the installed launcher
// starting the installed client, and the uninstaller.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include "wineprefix.h"

class tst_InstallerWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void builtFromTheTreesParts();
    void silenceInstallAsksNothing();
    void installedLayout();
    void installedLauncherStartsTheInstalledClient();
    void withoutArgumentItShowsItsPage();
    void uninstallRemovesWhatItInstalled();

private:
    QMultiMap<QString, QString> watch(const QStringList &arguments);
    static QStringList filesBelow(const QString &folder);

    std::unique_ptr<WinePrefix> m_wine;
    QString m_record;
    QString m_installFolder;
    QString m_desktopLink;
    QString m_menuFolder;
};

QMultiMap<QString, QString> tst_InstallerWine::watch(const QStringList &arguments)
{
    QByteArray output;
    const int status = m_wine->run(QStringLiteral(ZEL_PROCESSWATCH_EXE), arguments, &output);
    if (status != 0)
        qWarning() << "processwatch ended with" << status << output;
    return parseReport(output);
}

QStringList tst_InstallerWine::filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

void tst_InstallerWine::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZEL_INSTALLER)));
    m_wine = std::make_unique<WinePrefix>();
    QVERIFY(m_wine->isValid());
    // The installer's page needs the test's X server (tests/with-display).
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under tests/with-display");
    m_wine->setDisplay(true);
    m_record = m_wine->path() + QStringLiteral("/record.txt");
    m_wine->setVariable(QStringLiteral("ZEL_STANDIN_RECORD"), WinePrefix::windowsPath(m_record));
    QVERIFY(m_wine->keepServer());
    QCOMPARE(watch({QStringLiteral("run"), QStringLiteral("C:\\windows\\system32\\hostname.exe")})
                 .value(QStringLiteral("exit")),
             QStringLiteral("0"));
    m_installFolder = m_wine->userFolder(QStringLiteral("AppData/Local/Zel_Live_Client"));
    m_desktopLink = m_wine->userFolder(QStringLiteral("Desktop/" ZEL_INSTALL_NAME ".lnk"));
    m_menuFolder = m_wine->userFolder(QStringLiteral("AppData/Roaming/Microsoft/Windows/Start Menu/Programs/" ZEL_INSTALL_NAME));
    QVERIFY(!m_installFolder.isEmpty());
}

void tst_InstallerWine::builtFromTheTreesParts()
{
    // This machine cannot build Zel.exe: the name says that a stand-in is inside.
    QCOMPARE(QFileInfo(QStringLiteral(ZEL_INSTALLER)).fileName(),
             QStringLiteral("Zel_Installer_V" ZEL_PROJECT_VERSION "-no-client.exe"));
    // A per-user installer asks for no elevation, so a silent update that
    // starts it never raises a prompt.
    QFile installer(QStringLiteral(ZEL_INSTALLER));
    QVERIFY(installer.open(QIODevice::ReadOnly));
    const QByteArray bytes = installer.readAll();
    QVERIFY(bytes.contains("<requestedExecutionLevel level=\"asInvoker\""));
    QVERIFY(!bytes.contains("requireAdministrator"));
}

void tst_InstallerWine::silenceInstallAsksNothing()
{
    QVERIFY(!QFile::exists(m_installFolder));
    QVERIFY(m_wine->startShellWindow());
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("windows"), WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER)),
               QStringLiteral("silenceInstall")});
    m_wine->stopShellWindow();
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    QCOMPARE(report.value(QStringLiteral("windows")), QStringLiteral("0"));
}

void tst_InstallerWine::installedLayout()
{
    // The staged parts, and what the installer writes itself.
    QStringList expected = filesBelow(QStringLiteral(ZEL_BINARY_DIR "/installer/stage"));
    expected << QStringLiteral("Zel_config.ini") << QStringLiteral("uninstall.exe");
    expected.sort();
    QCOMPARE(filesBelow(m_installFolder), expected);
    for (const QString &part : {QStringLiteral("Zel.exe"), QStringLiteral("launcher.exe"),
                                QStringLiteral("Qt5Core.dll"), QStringLiteral("libstdc++-6.dll"),
                                QStringLiteral("app-res/img/update_bg.png")})
        QVERIFY2(expected.contains(part), qPrintable(part));
    QCOMPARE(filesBelow(m_installFolder + QStringLiteral("/app-res/img")),
             QDir(QStringLiteral(ZEL_SOURCE_DIR "/client/app-res/img")).entryList(QDir::Files, QDir::Name));

    QSettings config(m_installFolder + QStringLiteral("/Zel_config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("version/ver")).toString(), QStringLiteral(ZEL_PROJECT_VERSION));
    QCOMPARE(config.value(QStringLiteral("version/name")).toString(), QStringLiteral(ZEL_INSTALL_NAME));

    // The shortcuts start the launcher.
    for (const QString &link : {m_desktopLink, m_menuFolder + QStringLiteral("/" ZEL_INSTALL_NAME ".lnk")}) {
        QFile file(link);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(link));
        QVERIFY2(file.readAll().contains("Zel_Live_Client\\launcher.exe"), qPrintable(link));
    }
}

void tst_InstallerWine::installedLauncherStartsTheInstalledClient()
{
    QFile::remove(m_record);
    QVERIFY(m_wine->startShellWindow());
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_installFolder + QStringLiteral("/launcher.exe"))});
    m_wine->stopShellWindow();
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile(m_record).size() > 0, 30000);
    QFile file(m_record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QMultiMap<QString, QString> record = parseReport(file.readAll());
    QVERIFY2(record.value(QStringLiteral("program")).endsWith(QStringLiteral("\\AppData\\Local\\Zel_Live_Client\\Zel.exe")),
             qPrintable(record.value(QStringLiteral("program"))));
    QCOMPARE(record.value(QStringLiteral("arguments")), QStringLiteral("0"));
}

void tst_InstallerWine::withoutArgumentItShowsItsPage()
{
    // The same installer started as a "tip" update starts it: it shows its
    // progress page (and closes it by itself), over the installed files.
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("windows"), WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER))});
    QVERIFY2(report.value(QStringLiteral("exit")) == QLatin1String("0"), qPrintable(QStringList(report.values()).join(' ')));
    QVERIFY2(report.value(QStringLiteral("windows")).toInt() >= 1, qPrintable(report.value(QStringLiteral("windows"))));
    QVERIFY(QFile::exists(m_installFolder + QStringLiteral("/Zel.exe")));
}

void tst_InstallerWine::uninstallRemovesWhatItInstalled()
{
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_installFolder + QStringLiteral("/uninstall.exe")),
               QStringLiteral("/S")});
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    // The uninstaller runs on from a copy of itself in the temporary folder.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_installFolder), 60000);
    QVERIFY(!QFile::exists(m_desktopLink));
    QVERIFY(!QFile::exists(m_menuFolder));
}

QTEST_GUILESS_MAIN(tst_InstallerWine)
#include "tst_installerwine.moc"
