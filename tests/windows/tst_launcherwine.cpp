// launcher.exe, cross-built against Qt for Windows, under Wine: its
// deployment, the start of the installed client and the error box.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include "testfiles.h"
#include "wineprefix.h"

class tst_LauncherWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deployedWithExactlyTheDllsItNeeds();
    void startsTheInstalledClient_data();
    void startsTheInstalledClient();
    void withoutClientShowsTheErrorBoxAndEndsWithMinusOne();

private:
    QMultiMap<QString, QString> watch(const QStringList &arguments, const QString &workingFolder = QString());
    bool setLocalAppData(const QString &value);

    // Null until initTestCase creates it; watch() and the start test use it without a check.
    std::unique_ptr<WinePrefix> m_wine;
    QString m_launcher;
    // Removed before each launch, so that its content can only come from the launch under test.
    QString m_record;
    QString m_installFolder;
};

namespace {

// Reads the import table from objdump's "DLL Name:" lines, in lower case because Windows ignores
// case in DLL names while the sets compare exactly. An empty list means that objdump did not
// start, timed out or named no DLL, and the caller treats it as a failure.
QStringList imports(const QString &file)
{
    QProcess objdump;
    objdump.start(QStringLiteral(ZEL_MINGW_OBJDUMP), {QStringLiteral("-p"), file});
    if (!objdump.waitForFinished(60000))
        return {};
    QStringList names;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("DLL Name: (\\S+)"))
                                             .globalMatch(QString::fromLocal8Bit(objdump.readAllStandardOutput()));
    while (it.hasNext())
        names << it.next().captured(1).toLower();
    return names;
}

// Copies the files directly in the folder, not its subfolders, and stops at the first that fails.
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QStringList files = QDir(from).entryList(QDir::Files);
    for (const QString &file : files) {
        // QFile::copy refuses to overwrite, so a file left by an earlier row would make the copy
        // fail.
        QFile::remove(to + QLatin1Char('/') + file);
        if (!QFile::copy(from + QLatin1Char('/') + file, to + QLatin1Char('/') + file))
            return false;
    }
    return true;
}

} // namespace

// A non-zero status is only logged. Callers still notice a failed run, since a key missing from
// the report reads as an empty string and matches none of the values they expect.
QMultiMap<QString, QString> tst_LauncherWine::watch(const QStringList &arguments, const QString &workingFolder)
{
    QByteArray output;
    const int status = m_wine->run(QStringLiteral(ZEL_PROCESSWATCH_EXE), arguments, &output, workingFolder);
    if (status != 0)
        qWarning() << "processwatch ended with" << status << output;
    return parseReport(output);
}

void tst_LauncherWine::initTestCase()
{
    m_launcher = QStringLiteral(ZEL_LAUNCHER_DIR "/launcher.exe");
    QVERIFY(QFile::exists(m_launcher));
    m_wine = std::make_unique<WinePrefix>();
    // The error box needs the test's X server.
    const QString failure = m_wine->prepare(true);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_record = m_wine->recordPath();
    m_installFolder = m_wine->installFolder();
}

void tst_LauncherWine::deployedWithExactlyTheDllsItNeeds()
{
    const QDir deployed(QStringLiteral(ZEL_LAUNCHER_DIR));
    QSet<QString> present;
    // Lower-case name to the name on disk, needed to open the file again where file names are
    // case-sensitive.
    QMap<QString, QString> fileName;
    const QStringList dlls = deployed.entryList({QStringLiteral("*.dll")}, QDir::Files);
    for (const QString &dll : dlls) {
        present.insert(dll.toLower());
        fileName.insert(dll.toLower(), dll);
    }

    // Every import that Qt's folder provides, followed through the DLLs.
    QSet<QString> qtProvided;
    const QStringList qtDlls = QDir(QStringLiteral(ZEL_WIN32_QT_BIN)).entryList({QStringLiteral("*.dll")}, QDir::Files);
    for (const QString &dll : qtDlls)
        qtProvided.insert(dll.toLower());
    QSet<QString> needed;
    QStringList queue{m_launcher};
    while (!queue.isEmpty()) {
        const QStringList names = imports(queue.takeFirst());
        // Without this an objdump failure would pass for a file with no dependencies.
        QVERIFY(!names.isEmpty());
        for (const QString &name : names) {
            // Names outside Qt's folder are left to Windows itself. Skipping those already in the
            // set queues each DLL once, so DLLs importing each other cannot loop forever.
            if (!qtProvided.contains(name) || needed.contains(name))
                continue;
            needed.insert(name);
            QVERIFY2(fileName.contains(name), qPrintable(name + QStringLiteral(" is not deployed")));
            queue << deployed.filePath(fileName.value(name));
        }
    }
    // Equality works both ways: a DLL that nothing imports fails here just as a missing one would.
    QCOMPARE(present, needed);
    // Qt Core only, and the posix-thread compiler's run-time.
    const QSet<QString> expected{QStringLiteral("qt5core.dll"), QStringLiteral("libgcc_s_dw2-1.dll"),
                                 QStringLiteral("libstdc++-6.dll"), QStringLiteral("libwinpthread-1.dll")};
    QCOMPARE(needed, expected);
    // Four DLLs plus launcher.exe make 5 entries; a plugin folder or any other stray file would
    // raise the count.
    QCOMPARE(deployed.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), expected.size() + 1);
}

void tst_LauncherWine::startsTheInstalledClient_data()
{
    QTest::addColumn<bool>("shellWindow");
    // Empty leaves the registry as it is and expects the default AppData\Local.
    QTest::addColumn<QString>("localAppData");
    // Through the shell window's token, and the fall-back to the current
    // user's own data location where there is none (Wine has no shell
    // window of its own); both name the same folder here.
    QTest::newRow("desktop owner's folder") << true << QString();
    QTest::newRow("fall-back folder") << false << QString();
    // The user's local application data moved to a folder with blanks and
    // other than ASCII: the quoted program path still starts as one.
    QTest::newRow("folder with blanks") << true << QStringLiteral("Local Data 测试");
    QTest::newRow("folder with blanks, fall-back") << false << QStringLiteral("Local Data 测试");
}

bool tst_LauncherWine::setLocalAppData(const QString &value)
{
    return watch({QStringLiteral("run"), QStringLiteral("C:\\windows\\system32\\reg.exe"), QStringLiteral("add"),
                  QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"),
                  QStringLiteral("/v"), QStringLiteral("Local AppData"), QStringLiteral("/t"),
                  QStringLiteral("REG_EXPAND_SZ"), QStringLiteral("/d"), value, QStringLiteral("/f")})
               .value(QStringLiteral("exit"))
        == QLatin1String("0");
}

void tst_LauncherWine::startsTheInstalledClient()
{
    QFETCH(bool, shellWindow);
    QFETCH(QString, localAppData);
    QString installFolder = m_installFolder;
    QString expectedProgram = QStringLiteral("\\AppData\\Local\\Zel_Live_Client\\Zel.exe");
    if (!localAppData.isEmpty()) {
        QVERIFY(setLocalAppData(QStringLiteral("%USERPROFILE%\\") + localAppData));
        installFolder = m_wine->userFolder(localAppData + QStringLiteral("/Zel_Live_Client"));
        // For "Local Data 测试" this is "\Local Data 测试\Zel_Live_Client\Zel.exe". Only the end of
        // the path is compared, as what precedes it depends on the prefix's user.
        expectedProgram = QLatin1Char('\\') + localAppData + QStringLiteral("\\Zel_Live_Client\\Zel.exe");
    }
    // A failing QVERIFY or QCOMPARE returns from the function, so the default folder is put back
    // by a guard; later rows and the error box test rely on it.
    auto restore = qScopeGuard([this, &localAppData] {
        if (!localAppData.isEmpty())
            setLocalAppData(QStringLiteral("%USERPROFILE%\\AppData\\Local"));
    });
    QVERIFY(copyFolder(QStringLiteral(ZEL_STANDIN_DIR), installFolder));
    QVERIFY(QFile::exists(installFolder + QStringLiteral("/Zel.exe")));
    QFile::remove(m_record);
    if (shellWindow)
        QVERIFY(m_wine->startShellWindow());

    // Started from a folder of its own with arguments that must not be passed on.
    const QString startFolder = m_wine->path() + QStringLiteral("/start here");
    QVERIFY(QDir().mkpath(startFolder));
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_launcher), QStringLiteral("--flag"),
               QStringLiteral("two words")},
              startFolder);
    // Comes before the report is checked, because a failed comparison returns at once and would
    // leave the shell window up for a fall-back row.
    m_wine->stopShellWindow();
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));

    // The launcher does not wait for the client.
    QTRY_VERIFY_WITH_TIMEOUT(parseReport(TestFiles::readFile(m_record)).contains(QStringLiteral("end")), 30000);
    // Read again only after "end" has appeared, so the checks below see a finished record.
    const QMultiMap<QString, QString> record = parseReport(TestFiles::readFile(m_record));
    QVERIFY2(record.value(QStringLiteral("program")).endsWith(expectedProgram),
             qPrintable(record.value(QStringLiteral("program"))));
    QCOMPARE(record.value(QStringLiteral("arguments")), QStringLiteral("0"));
    QCOMPARE(record.values(QStringLiteral("argument")), QStringList());
    // The client inherits the folder the launcher was started from, not the one it is installed
    // in.
    QCOMPARE(record.value(QStringLiteral("folder")), WinePrefix::windowsPath(startFolder));
    QCOMPARE(record.values(QStringLiteral("end")).size(), 1);
}

void tst_LauncherWine::withoutClientShowsTheErrorBoxAndEndsWithMinusOne()
{
    // With the folder gone there is no Zel.exe to start; the record is removed too, so that its
    // absence at the end shows that no client ran.
    QVERIFY(QDir(m_installFolder).removeRecursively());
    QFile::remove(m_record);
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("box"), QStringLiteral("错误"), WinePrefix::windowsPath(m_launcher)});
    QCOMPARE(report.value(QStringLiteral("boxes")), QStringLiteral("1"));
    QCOMPARE(report.value(QStringLiteral("box.text")), QStringLiteral("启动失败，去官网重新下载安装或直接联系客服"));
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("-1"));
    QVERIFY(!QFile::exists(m_record));
}

// The error box belongs to the launcher's process under Wine, so the test itself needs no GUI
// application object.
QTEST_GUILESS_MAIN(tst_LauncherWine)
#include "tst_launcherwine.moc"
