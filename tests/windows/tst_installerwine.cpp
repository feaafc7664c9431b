// The client's installer, built by makensis from the tree's parts, under
// Wine: the silent install, the installed layout, the installed launcher
// starting the installed client, the Add/Remove entry, the pages a user
// sees, a running client, the uninstaller, and an upgrade from an older build.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include "installerbuild.h"
#include "peresources.h"
#include "runningclient.h"
#include "testfiles.h"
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
    void addRemoveEntry();
    void withoutArgumentItShowsItsPages();
    void installWhileTheClientRuns_data();
    void installWhileTheClientRuns();
    void silentUninstallLeavesARunningClientWhole();
    void launcherRemovesWhatWasRenamedAside_data();
    void launcherRemovesWhatWasRenamedAside();
    void uninstallerAsksFirst();
    void uninstallRemovesWhatItInstalled();
    void upgradeRemovesWhatTheNewVersionDropped();

private:
    QMultiMap<QString, QString> watch(const QStringList &arguments);
    QString registryValue(const QString &name);
    // What the stand-in client recorded of its start; empty when it did not
    // start within 30 s.
    QMultiMap<QString, QString> clientRecord();
    // Runs the installed launcher with the shell window up, as the
    // shortcuts start it, from a fresh record; its exit code.
    QString runInstalledLauncher();
    // Runs an installer silently (the client's update) with the shell
    // window up; its exit code.
    QString installSilently(const QString &installer);
    void uninstallInPlace(const QString &expectedExit);

    std::unique_ptr<RunningClient> m_client;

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

QString tst_InstallerWine::registryValue(const QString &name)
{
    QByteArray output;
    m_wine->run(QStringLiteral(ZEL_WIN32PROBE_EXE),
                {QStringLiteral("regvalue"),
                 QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zel_Live_Client"), name},
                &output);
    const QMultiMap<QString, QString> report = parseReport(output);
    return report.value(QStringLiteral("found")) == QLatin1String("1") ? report.value(QStringLiteral("value"))
                                                                        : QStringLiteral("<none>");
}

QMultiMap<QString, QString> tst_InstallerWine::clientRecord()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const QByteArray record = TestFiles::readFile(m_record);
        if (!record.isEmpty())
            return parseReport(record);
        QTest::qWait(100);
    }
    return {};
}

QString tst_InstallerWine::runInstalledLauncher()
{
    QFile::remove(m_record);
    if (!m_wine->startShellWindow())
        return QStringLiteral("no shell window");
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_installFolder + QStringLiteral("/launcher.exe"))});
    m_wine->stopShellWindow();
    return report.value(QStringLiteral("exit"));
}

QString tst_InstallerWine::installSilently(const QString &installer)
{
    if (!m_wine->startShellWindow())
        return QStringLiteral("no shell window");
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(installer), QStringLiteral("silenceInstall")});
    m_wine->stopShellWindow();
    return report.value(QStringLiteral("exit"));
}

// The uninstaller in its own folder ("_?="), so that its exit code is its
// work's rather than that of the copy it would start.
void tst_InstallerWine::uninstallInPlace(const QString &expectedExit)
{
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_installFolder + QStringLiteral("/uninstall.exe")),
               QStringLiteral("/S"), QStringLiteral("_?=") + WinePrefix::windowsPath(m_installFolder)});
    QCOMPARE(report.value(QStringLiteral("exit")), expectedExit);
}

void tst_InstallerWine::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZEL_INSTALLER)));
    m_wine = std::make_unique<WinePrefix>();
    // The installer's pages need the test's X server.
    const QString failure = m_wine->prepare(true);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_record = m_wine->recordPath();
    m_client = std::make_unique<RunningClient>(*m_wine);
    m_installFolder = m_wine->installFolder();
    m_desktopLink = m_wine->userFolder(QStringLiteral("Desktop/" ZEL_INSTALL_NAME ".lnk"));
    m_menuFolder = m_wine->userFolder(QStringLiteral("AppData/Roaming/Microsoft/Windows/Start Menu/Programs/" ZEL_INSTALL_NAME));
}

void tst_InstallerWine::builtFromTheTreesParts()
{
    // This machine cannot build Zel.exe: the name says that a stand-in is inside.
    QCOMPARE(QFileInfo(QStringLiteral(ZEL_INSTALLER)).fileName(),
             QStringLiteral("Zel_Installer_V" ZEL_PROJECT_VERSION "-no-client.exe"));
    // A per-user installer asks for no elevation, so a silent update that
    // starts it never raises a prompt.
    const QByteArray bytes = TestFiles::readFile(QStringLiteral(ZEL_INSTALLER));
    QVERIFY(!bytes.isEmpty());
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
    QStringList expected = InstallerBuild::filesBelow(QStringLiteral(ZEL_BINARY_DIR "/installer/stage"));
    expected << QStringLiteral("Zel_config.ini") << QStringLiteral("Zel_files.txt") << QStringLiteral("uninstall.exe");
    expected.sort();
    QCOMPARE(InstallerBuild::filesBelow(m_installFolder), expected);
    for (const QString &part : {QStringLiteral("Zel.exe"), QStringLiteral("launcher.exe"),
                                QStringLiteral("Qt5Core.dll"), QStringLiteral("libstdc++-6.dll"),
                                QStringLiteral("app-res/img/update_bg.png")})
        QVERIFY2(expected.contains(part), qPrintable(part));
    QCOMPARE(InstallerBuild::filesBelow(m_installFolder + QStringLiteral("/app-res/img")),
             QDir(QStringLiteral(ZEL_SOURCE_DIR "/client/app-res/img")).entryList(QDir::Files, QDir::Name));

    QSettings config(m_installFolder + QStringLiteral("/Zel_config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("version/ver")).toString(), QStringLiteral(ZEL_PROJECT_VERSION));
    QCOMPARE(config.value(QStringLiteral("version/name")).toString(), QStringLiteral(ZEL_INSTALL_NAME));

    // The record lists what was installed, and only that.
    QStringList recorded = QString::fromLatin1(TestFiles::readFile(m_installFolder + QStringLiteral("/Zel_files.txt")))
                               .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    recorded.replaceInStrings(QStringLiteral("\\"), QStringLiteral("/"));
    recorded.sort();
    QCOMPARE(recorded, InstallerBuild::filesBelow(QStringLiteral(ZEL_BINARY_DIR "/installer/stage")));

    // The shortcuts start the launcher.
    for (const QString &link : {m_desktopLink, m_menuFolder + QStringLiteral("/" ZEL_INSTALL_NAME ".lnk")}) {
        QVERIFY2(TestFiles::readFile(link).contains("Zel_Live_Client\\launcher.exe"), qPrintable(link));
    }
}

void tst_InstallerWine::installedLauncherStartsTheInstalledClient()
{
    QCOMPARE(runInstalledLauncher(), QStringLiteral("0"));
    const QMultiMap<QString, QString> record = clientRecord();
    QVERIFY2(record.value(QStringLiteral("program")).endsWith(QStringLiteral("\\AppData\\Local\\Zel_Live_Client\\Zel.exe")),
             qPrintable(record.value(QStringLiteral("program"))));
    QCOMPARE(record.value(QStringLiteral("arguments")), QStringLiteral("0"));
}

void tst_InstallerWine::addRemoveEntry()
{
    const QString location = registryValue(QStringLiteral("InstallLocation"));
    QVERIFY(location.endsWith(QStringLiteral("\\Zel_Live_Client")));
    QCOMPARE(registryValue(QStringLiteral("DisplayIcon")), location + QStringLiteral("\\launcher.exe,0"));
    QCOMPARE(registryValue(QStringLiteral("Publisher")), QString::fromUtf8(ZEL_COPYRIGHT_HOLDER));
    QCOMPARE(registryValue(QStringLiteral("URLInfoAbout")), QStringLiteral(ZEL_HOMEPAGE));
    // The day of the install (this test's day, or the next one when it ran
    // over midnight).
    const QDate installed = QDate::fromString(registryValue(QStringLiteral("InstallDate")), QStringLiteral("yyyyMMdd"));
    QVERIFY(installed.isValid());
    QVERIFY(installed.daysTo(QDate::currentDate()) >= 0 && installed.daysTo(QDate::currentDate()) <= 1);
    // KiB of what the folder holds after the install.
    qint64 bytes = 0;
    QDirIterator it(m_installFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    const qint64 kib = registryValue(QStringLiteral("EstimatedSize")).toLongLong();
    QVERIFY2(qAbs(kib - bytes / 1024) <= 1, qPrintable(QStringLiteral("%1 KiB for %2 bytes").arg(kib).arg(bytes)));
    QVERIFY(bytes > 1024 * 1024);

    // The uninstaller carries the product's icon, as the installer does.
    const QByteArray ico = TestFiles::readFile(QStringLiteral(ZEL_WINDOWS_RESOURCE_DIR "/zel.ico"));
    QVERIFY(!ico.isEmpty());
    const QList<PeResource> resources = peResources(m_installFolder + QStringLiteral("/uninstall.exe"));
    const auto group = std::find_if(resources.begin(), resources.end(),
                                    [](const PeResource &r) { return r.type == PeGroupIcon; });
    QVERIFY(group != resources.end());
    QCOMPARE(groupIconImages(resources, *group), icoImages(ico));
}

void tst_InstallerWine::withoutArgumentItShowsItsPages()
{
    // The same installer started as a "tip" update starts it, over the
    // installed files: the progress page without its file list, then the
    // finish page, whose Finish starts the client through the launcher.
    QFile::remove(m_record);
    QVERIFY(m_wine->startShellWindow());
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("pages"), QStringLiteral("next"), QStringLiteral("&Run " ZEL_INSTALL_NAME),
               WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER))});
    const QStringList pages = report.values(QStringLiteral("page"));
    QVERIFY2(report.value(QStringLiteral("exit")) == QLatin1String("0"), qPrintable(QStringList(report.values()).join(QLatin1Char(' '))));
    QVERIFY(!pages.isEmpty());
    // The page on which Finish was pressed.
    const QStringList finish = pageTexts(report.value(QStringLiteral("pressed")));
    const QString seen = pages.join(QStringLiteral(" // "));
    QVERIFY2(finish.contains(QStringLiteral("Completing " ZEL_INSTALL_NAME " Setup")), qPrintable(seen));
    QVERIFY2(finish.contains(QStringLiteral("&Run " ZEL_INSTALL_NAME)), qPrintable(seen));
    for (const QString &page : pages) {
        QCOMPARE(pageTexts(page).first(), QStringLiteral(ZEL_INSTALL_NAME " Setup"));
        QVERIFY2(!page.contains(QStringLiteral("Nullsoft")) && !page.contains(QStringLiteral("Show details")),
                 qPrintable(page));
    }
    // The product at the foot of the progress page (the first one; QMultiMap
    // keeps the newest value in front), not the installer system.
    QVERIFY2(pageTexts(pages.last()).contains(QStringLiteral(ZEL_INSTALL_NAME " " ZEL_PROJECT_VERSION)),
             qPrintable(pages.last()));
    const QMultiMap<QString, QString> record = clientRecord();
    m_wine->stopShellWindow();
    QVERIFY2(record.value(QStringLiteral("program")).endsWith(QStringLiteral("\\Zel_Live_Client\\Zel.exe")),
             qPrintable(record.value(QStringLiteral("program"))));
    QVERIFY(QFile::exists(m_installFolder + QStringLiteral("/Zel.exe")));
}

void tst_InstallerWine::installWhileTheClientRuns_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("silenceInstall") << true;
    QTest::newRow("interactive, its default buttons") << false;
}

void tst_InstallerWine::installWhileTheClientRuns()
{
    // The client never ends for its installer: the install completes
    // beside it, asks nothing, and touches none of its files; the next start
    // of the launcher puts the new version in place.
    QFETCH(bool, silent);
    // The installed files, byte for byte, but the uninstaller (no client
    // runs it) and a pending version.
    const auto installed = [this] {
        return InstallerBuild::installedFiles(m_installFolder, InstallerBuild::Pending::Left);
    };
    const QMap<QString, QByteArray> before = installed();
    QVERIFY(before.contains(QStringLiteral("Zel.exe")));
    QVERIFY(m_client->start(m_installFolder + QStringLiteral("/Zel.exe")));

    QMultiMap<QString, QString> report;
    if (silent) {
        report = watch({QStringLiteral("run"), WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER)),
                        QStringLiteral("silenceInstall")});
    } else {
        report = watch({QStringLiteral("pages"), QStringLiteral("next"), QStringLiteral("next time"),
                        WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER))});
        const QString finish = report.value(QStringLiteral("pressed"));
        QVERIFY2(finish.contains(QStringLiteral(ZEL_INSTALL_NAME " is running now, so the new version starts the next "
                                                "time you open " ZEL_INSTALL_NAME ".")),
                 qPrintable(QStringList(report.values(QStringLiteral("page"))).join(QLatin1Char('\n'))));
    }
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    // Nothing else was started: the client is there already.
    QCOMPARE(clientRecord().values(QStringLiteral("end")).size(), 1);
    QCOMPARE(installed(), before);
    QStringList staged = InstallerBuild::filesBelow(QStringLiteral(ZEL_BINARY_DIR "/installer/stage"));
    staged << QStringLiteral("Zel_config.ini") << QStringLiteral("Zel_files.txt") << QStringLiteral("ready");
    staged.sort();
    QCOMPARE(InstallerBuild::filesBelow(m_installFolder + QStringLiteral("/pending")), staged);

    m_client->release();
    QCOMPARE(runInstalledLauncher(), QStringLiteral("0"));
    QVERIFY(!clientRecord().isEmpty());
    QVERIFY(!QFile::exists(m_installFolder + QStringLiteral("/pending")));
    QVERIFY(!QFile::exists(m_installFolder + QStringLiteral("/replaced")));
    QCOMPARE(installed().keys(), before.keys());
}

void tst_InstallerWine::silentUninstallLeavesARunningClientWhole()
{
    // A client started from elsewhere: only its lock tells that it runs.
    const QString elsewhere = m_wine->path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QFile::copy(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"), elsewhere + QStringLiteral("/Zel.exe"));
    const QStringList before = InstallerBuild::filesBelow(m_installFolder);
    QVERIFY(m_client->start(elsewhere + QStringLiteral("/Zel.exe")));
    // Waits for it, then fails loudly with nothing removed.
    uninstallInPlace(QStringLiteral("4"));
    m_client->release();
    QCOMPARE(InstallerBuild::filesBelow(m_installFolder), before);
    QCOMPARE(registryValue(QStringLiteral("DisplayName")), QStringLiteral(ZEL_INSTALL_NAME));
    QVERIFY(QFile::exists(m_desktopLink));
}

void tst_InstallerWine::launcherRemovesWhatWasRenamedAside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    // What older installers renamed aside: an "X.old" for an installed X.
    QTest::newRow("the program") << "Zel.exe.old" << true;
    QTest::newRow("a DLL") << "Qt5Core.dll.old" << true;
    QTest::newRow("an image") << "app-res/img/logo.png.old" << true;
    // The student's own, with or without an "X" beside it.
    QTest::newRow("notes.old") << "notes.old" << false;
    QTest::newRow("report.doc.old beside report.doc") << "report.doc.old" << false;
    QTest::newRow("in a sub-folder") << "homework/report.doc.old" << false;
}

void tst_InstallerWine::launcherRemovesWhatWasRenamedAside()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    const QString path = m_installFolder + QLatin1Char('/') + name;
    const QString original = path.left(path.size() - 4);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    for (const QString &file : {path, original}) {
        QFile out(file);
        if (!out.exists())
            QVERIFY2(out.open(QIODevice::WriteOnly), qPrintable(file));
    }
    QCOMPARE(runInstalledLauncher(), QStringLiteral("0"));
    QVERIFY(!clientRecord().isEmpty());
    QCOMPARE(QFile::exists(path), !removed);
    QVERIFY(QFile::exists(original));
    if (!removed) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::remove(original));
        QDir(m_installFolder).rmdir(QStringLiteral("homework"));
    }
}

void tst_InstallerWine::uninstallerAsksFirst()
{
    // Interactive, it says what goes and what stays; cancelled, nothing goes.
    const QStringList before = InstallerBuild::filesBelow(m_installFolder);
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("pages"), QStringLiteral("cancel"), QStringLiteral("config.json"),
               WinePrefix::windowsPath(m_installFolder + QStringLiteral("/uninstall.exe")),
               QStringLiteral("_?=") + WinePrefix::windowsPath(m_installFolder)});
    // Its first page is the one cancelled.
    const QString confirm = report.value(QStringLiteral("pressed"));
    QCOMPARE(report.values(QStringLiteral("page")).last(), confirm);
    const QStringList texts = pageTexts(confirm);
    QCOMPARE(texts.first(), QStringLiteral(ZEL_INSTALL_NAME " Uninstall"));
    QVERIFY2(texts.contains(QStringLiteral(ZEL_INSTALL_NAME " will be removed from this computer. config.json and any "
                                           "files of your own in the folder stay.")),
             qPrintable(confirm));
    QVERIFY(report.value(QStringLiteral("exit")) != QLatin1String("0"));
    QCOMPARE(InstallerBuild::filesBelow(m_installFolder), before);
    QCOMPARE(registryValue(QStringLiteral("DisplayName")), QStringLiteral(ZEL_INSTALL_NAME));
    QVERIFY(QFile::exists(m_desktopLink));
}

void tst_InstallerWine::uninstallRemovesWhatItInstalled()
{
    // The options and the student's own files stay, and the folder with them.
    const QStringList own = {QStringLiteral("config.json"), QStringLiteral("homework.txt")};
    for (const QString &name : own) {
        QFile file(m_installFolder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_installFolder + QStringLiteral("/uninstall.exe")),
               QStringLiteral("/S")});
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    // The uninstaller runs on from a copy of itself in the temporary folder.
    QTRY_COMPARE_WITH_TIMEOUT(InstallerBuild::filesBelow(m_installFolder), own, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_desktopLink), 30000);
    QVERIFY(!QFile::exists(m_menuFolder));
    QCOMPARE(registryValue(QStringLiteral("DisplayName")), QStringLiteral("<none>"));
    QVERIFY(QDir(m_installFolder).removeRecursively());
}

void tst_InstallerWine::upgradeRemovesWhatTheNewVersionDropped()
{
    const QStringList retired = {QStringLiteral("legacy.dll"), QStringLiteral("app-res/old/retired.png")};
    QMap<QString, QByteArray> files;
    for (const QString &name : retired)
        files.insert(name, "retired in a later version\n");
    const QString older = InstallerBuild::build(m_wine->path(), QStringLiteral("1.0.2"), files);
    QVERIFY(!older.isEmpty());
    QCOMPARE(installSilently(older), QStringLiteral("0"));
    for (const QString &name : retired)
        QVERIFY2(QFile::exists(m_installFolder + QLatin1Char('/') + name), qPrintable(name));
    QCOMPARE(registryValue(QStringLiteral("DisplayVersion")), QStringLiteral("1.0.2"));

    // The student's files, and a damaged record line that points outside.
    const QString outside = QFileInfo(m_installFolder).absolutePath() + QStringLiteral("/outside.txt");
    for (const QString &path : {m_installFolder + QStringLiteral("/config.json"), outside}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    {
        QFile record(m_installFolder + QStringLiteral("/Zel_files.txt"));
        QVERIFY(record.open(QIODevice::Append));
        record.write("..\\outside.txt\r\n");
    }

    QCOMPARE(installSilently(QStringLiteral(ZEL_INSTALLER)), QStringLiteral("0"));
    QStringList expected = InstallerBuild::filesBelow(QStringLiteral(ZEL_BINARY_DIR "/installer/stage"));
    expected << QStringLiteral("Zel_config.ini") << QStringLiteral("Zel_files.txt") << QStringLiteral("uninstall.exe")
             << QStringLiteral("config.json");
    expected.sort();
    QCOMPARE(InstallerBuild::filesBelow(m_installFolder), expected);
    QVERIFY(!QFile::exists(m_installFolder + QStringLiteral("/app-res/old")));
    QVERIFY(QFile::exists(outside));
    QCOMPARE(registryValue(QStringLiteral("DisplayVersion")), QStringLiteral(ZEL_PROJECT_VERSION));

    uninstallInPlace(QStringLiteral("0"));
    // In place, the uninstaller cannot remove itself.
    QCOMPARE(InstallerBuild::filesBelow(m_installFolder), QStringList({QStringLiteral("config.json"), QStringLiteral("uninstall.exe")}));
    QVERIFY(QFile::exists(outside));
}

QTEST_GUILESS_MAIN(tst_InstallerWine)
#include "tst_installerwine.moc"
