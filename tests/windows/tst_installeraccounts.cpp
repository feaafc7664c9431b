// The client's installer under Wine for accounts whose names the ANSI code
// page may not hold: it installs where the launcher finds the client, with
// shortcuts that start it, or, when no folder of the account can be used,
// fails loudly and records nothing. Each account is a prefix of its own
// (Wine names the profile folder after $USER when the prefix is made; the
// code page follows LANG).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "testfiles.h"
#include "wineprefix.h"

namespace {

// Registry path of the installer's Add/Remove entry. A missing InstallLocation value under it is
// what the tests take as "nothing recorded".
const char uninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zel_Live_Client";

} // namespace

// Each test makes one prefix with makePrefix(), runs the installer in it through watch(), and then
// looks at the outcome from two sides: as plain files from the host, and through probe() from
// inside Wine. Where a test uses a shell window, it is started before the installer, which
// otherwise works with its own account's folders.
class tst_InstallerAccounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsWhereTheLauncherLooks_data();
    void installsWhereTheLauncherLooks();
    void noUsableFolderFailsLoudly_data();
    void noUsableFolderFailsLoudly();
    void unwritableFolderLeavesANoteForTheClient();
    void speaksTheSystemsLanguage_data();
    void speaksTheSystemsLanguage();

private:
    std::unique_ptr<WinePrefix> makePrefix(const QString &user, const QString &locale,
                                           const QString &characters = QString());
    static QMultiMap<QString, QString> watch(WinePrefix &wine, const QStringList &arguments);
    static QMultiMap<QString, QString> probe(WinePrefix &wine, const QStringList &arguments);

    // Holds the compiled locales for all prefixes, whose LOCPATH points here. It goes with the
    // test object and so outlasts the prefixes, which are local to the test functions.
    QTemporaryDir m_locales;
};

// Locales made for the test alone (LOCPATH), so the machine's own list of
// locales does not matter.
void tst_InstallerAccounts::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZEL_INSTALLER)));
    // The installer's windows and boxes need a display even though the test itself has none. When
    // a check in initTestCase() fails, Qt Test runs none of the test functions.
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under tests/with-display");
    QVERIFY(m_locales.isValid());
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), locale, QStringLiteral("-f"), QStringLiteral("UTF-8"),
                         m_locales.path() + QLatin1Char('/') + locale + QStringLiteral(".UTF-8")});
        // localedef's exit code is not looked at: the LC_CTYPE file it should leave decides, and
        // its error output becomes the message when that file is absent.
        QVERIFY(localedef.waitForFinished(120000));
        QVERIFY2(QFileInfo::exists(m_locales.path() + QLatin1Char('/') + locale + QStringLiteral(".UTF-8/LC_CTYPE")),
                 localedef.readAllStandardError().constData());
    }
}

// Without characters, locale governs everything through LC_ALL. With them, LC_ALL is set empty,
// which counts as unset, and the two parts separate: language "zh_CN.UTF-8" with characters
// "en_US.UTF-8" gives a Chinese system on code page 1252.
std::unique_ptr<WinePrefix> tst_InstallerAccounts::makePrefix(const QString &user, const QString &locale,
                                                              const QString &characters)
{
    auto wine = std::make_unique<WinePrefix>();
    // The variables have to be in place before prepare() makes the prefix; a USER set afterwards
    // would no longer name the profile folder.
    wine->setVariable(QStringLiteral("USER"), user);
    wine->setVariable(QStringLiteral("LOGNAME"), user);
    wine->setVariable(QStringLiteral("LOCPATH"), m_locales.path());
    wine->setVariable(QStringLiteral("LANG"), locale);
    // Another code page than the language's: LC_ALL would override LC_CTYPE.
    wine->setVariable(QStringLiteral("LC_ALL"), characters.isEmpty() ? locale : QString());
    if (!characters.isEmpty())
        wine->setVariable(QStringLiteral("LC_CTYPE"), characters);
    const QString failure = wine->prepare(true);
    // QVERIFY returns without a value and cannot be used in this function, so the null pointer
    // carries the failure to the QVERIFY(wine) in each test.
    if (!failure.isEmpty()) {
        qWarning() << failure;
        return nullptr;
    }
    return wine;
}

// What run() returns is not used; the program's exit code comes from the "exit" line that
// processwatch prints. A line that never came reads as an empty string, so a comparison with "0"
// or "3" fails instead of passing unnoticed.
QMultiMap<QString, QString> tst_InstallerAccounts::watch(WinePrefix &wine, const QStringList &arguments)
{
    QByteArray output;
    wine.run(QStringLiteral(ZEL_PROCESSWATCH_EXE), arguments, &output);
    return parseReport(output);
}

// Works as watch() does, but with the helper that answers from inside the prefix. A probe that
// printed nothing likewise gives empty values.
QMultiMap<QString, QString> tst_InstallerAccounts::probe(WinePrefix &wine, const QStringList &arguments)
{
    QByteArray output;
    wine.run(QStringLiteral(ZEL_WIN32PROBE_EXE), arguments, &output);
    return parseReport(output);
}

void tst_InstallerAccounts::installsWhereTheLauncherLooks_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("codePage");
    // Whether the install folder's name in the Add/Remove entry is the
    // profile's own (else its 8.3 short form).
    QTest::addColumn<bool>("longName");
    // Without one the installer asks for its own account's folders.
    QTest::addColumn<bool>("shellWindow");

    // Code page 1252 has no Chinese or Greek letters, so these rows expect the short form
    // (longName false). It does have é and ü, and code page 936 has the Chinese name, so those two
    // rows expect the profile's own name.
    QTest::newRow("Chinese name, code page 1252") << QStringLiteral("张 三") << "en_US.UTF-8" << "1252" << false << true;
    QTest::newRow("Greek name, code page 1252") << QStringLiteral("Ελένη") << "en_US.UTF-8" << "1252" << false << true;
    QTest::newRow("Western name, code page 1252") << QStringLiteral("José Müller") << "en_US.UTF-8" << "1252" << true << true;
    QTest::newRow("Chinese name, code page 936") << QStringLiteral("张 三") << "zh_CN.UTF-8" << "936" << true << true;
    // The same names again without a shell window, so that both ways of finding the account's
    // folders are covered.
    QTest::newRow("Chinese name, code page 1252, no shell window")
        << QStringLiteral("张 三") << "en_US.UTF-8" << "1252" << false << false;
    QTest::newRow("Greek name, code page 1252, no shell window")
        << QStringLiteral("Ελένη") << "en_US.UTF-8" << "1252" << false << false;
}

void tst_InstallerAccounts::installsWhereTheLauncherLooks()
{
    QFETCH(QString, user);
    QFETCH(QString, locale);
    QFETCH(QString, codePage);
    QFETCH(bool, longName);
    QFETCH(bool, shellWindow);

    std::unique_ptr<WinePrefix> wine = makePrefix(user, locale);
    QVERIFY(wine);
    if (shellWindow)
        QVERIFY(wine->startShellWindow());
    // Checked before installing: on another code page the row would still run, but would test a
    // different case than its name says.
    QCOMPARE(probe(*wine, {QStringLiteral("codepage")}).value(QStringLiteral("acp")), codePage);
    const QString installFolder = wine->installFolder();
    // Three steps up from <user>/AppData/Local/Zel_Live_Client lead through Local and AppData to
    // the profile folder. Its name has to be the account's, or the test would run with an ordinary
    // name and prove nothing.
    QCOMPARE(QFileInfo(QFileInfo(QFileInfo(QFileInfo(installFolder).path()).path()).path()).fileName(), user);
    const QString menuLink = wine->userFolder(
        QStringLiteral("AppData/Roaming/Microsoft/Windows/Start Menu/Programs/" ZEL_INSTALL_NAME "/" ZEL_INSTALL_NAME ".lnk"));
    const QString desktopLink = wine->userFolder(QStringLiteral("Desktop/" ZEL_INSTALL_NAME ".lnk"));

    const QMultiMap<QString, QString> report =
        watch(*wine, {QStringLiteral("run"), WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER)),
                      QStringLiteral("silenceInstall")});
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    for (const QString &part : {QStringLiteral("Zel.exe"), QStringLiteral("launcher.exe"), QStringLiteral("uninstall.exe"),
                                QStringLiteral("app-res/img/logo.png")})
        QVERIFY2(QFile::exists(installFolder + QLatin1Char('/') + part), qPrintable(part));

    // The entry names that folder, by a name this code page holds.
    const QMultiMap<QString, QString> entry =
        probe(*wine, {QStringLiteral("regvalue"), QString::fromLatin1(uninstallKey), QStringLiteral("InstallLocation")});
    QCOMPARE(entry.value(QStringLiteral("found")), QStringLiteral("1"));
    QCOMPARE(entry.value(QStringLiteral("exists")), QStringLiteral("1"));
    const QString location = entry.value(QStringLiteral("value"));
    // Compares two truths: the entry equals the long path exactly when the row expects it to. A
    // long name where the short one is due fails just as the reverse does.
    QCOMPARE(location == QStringLiteral("C:\\users\\%1\\AppData\\Local\\Zel_Live_Client").arg(user), longName);
    // Holds for both forms, since only the profile's part of the path may be shortened.
    QVERIFY2(location.endsWith(QStringLiteral("\\AppData\\Local\\Zel_Live_Client")), qPrintable(location));

    // The installed launcher finds the client there, and so does each
    // shortcut, opened as a double click opens it.
    const QString record = wine->recordPath();
    // The shortcuts by the names Explorer shows them under.
    const QString profile = QStringLiteral("C:\\users\\") + user;
    // Each entry has a label for messages and then a path. The launcher's is a Windows path; a
    // shortcut has its host path, to check the file, and as a third item its Windows path, to open
    // it. The launcher has no third item, so start[2] is read only in the shortcut branch.
    const QList<QStringList> starts = {
        {QStringLiteral("launcher"), WinePrefix::windowsPath(installFolder + QStringLiteral("/launcher.exe"))},
        {QStringLiteral("Start menu"), menuLink,
         profile + QStringLiteral("\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\" ZEL_INSTALL_NAME
                                  "\\" ZEL_INSTALL_NAME ".lnk")},
        {QStringLiteral("desktop"), desktopLink, profile + QStringLiteral("\\Desktop\\" ZEL_INSTALL_NAME ".lnk")}};
    for (const QStringList &start : starts) {
        QFile::remove(record);
        if (start[0] == QLatin1String("launcher")) {
            QCOMPARE(watch(*wine, {QStringLiteral("run"), start[1]}).value(QStringLiteral("exit")), QStringLiteral("0"));
        } else {
            QVERIFY2(QFileInfo(start[1]).isFile(), qPrintable(start[1]));
            const QMultiMap<QString, QString> opened =
                probe(*wine, {QStringLiteral("open"), start[2]});
            // The shortcuts have to lead to the launcher, not straight to Zel.exe; that the
            // launcher then starts the client is checked from the record.
            QVERIFY2(opened.value(QStringLiteral("target")).endsWith(QStringLiteral("\\Zel_Live_Client\\launcher.exe")),
                     qPrintable(start[0] + QLatin1String(": ") + opened.value(QStringLiteral("target"))));
            QVERIFY2(opened.value(QStringLiteral("opened")) == QLatin1String("1"),
                     qPrintable(start[0] + QLatin1String(": ") + opened.value(QStringLiteral("error"))));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(QFile(record).size() > 0, qPrintable(start[0]), 30000);
        const QString program = parseReport(TestFiles::readFile(record)).value(QStringLiteral("program"));
        // Only the end of the path is compared, because the profile's part may be in its short
        // form.
        QVERIFY2(program.endsWith(QStringLiteral("\\AppData\\Local\\Zel_Live_Client\\Zel.exe")),
                 qPrintable(start[0] + QLatin1String(": ") + program));
        QVERIFY(wine->waitForIdle());
    }

    // Also reached by the rows that started no shell window.
    wine->stopShellWindow();
}

void tst_InstallerAccounts::noUsableFolderFailsLoudly_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("locale");
    // The box's caption and a part of its text, in the system's language.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    // Caption and text stay empty because a silent run shows no box and the test does not read
    // them then.
    QTest::newRow("silent") << true << "en_US.UTF-8" << QString() << QString();
    QTest::newRow("interactive, English system")
        << false << "en_US.UTF-8" << QStringLiteral(ZEL_INSTALL_NAME " Setup")
        << QStringLiteral("cannot be installed for this account");
    QTest::newRow("interactive, Chinese system")
        << false << "zh_CN.UTF-8" << QStringLiteral(ZEL_INSTALL_NAME " 安装") << QStringLiteral("无法为此帐户安装");
}

void tst_InstallerAccounts::noUsableFolderFailsLoudly()
{
    QFETCH(bool, silent);
    QFETCH(QString, locale);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    // With no desktop owner to ask, the installer's own account: a file
    // where its install folder belongs leaves it no folder at all.
    std::unique_ptr<WinePrefix> wine = makePrefix(QStringLiteral("张 三"), locale);
    QVERIFY(wine);
    const QString installFolder = wine->installFolder();
    {
        // The inner block closes the file before the installer starts, so it meets a plain file in
        // its way and not one held open. Opening does not create folders, so the parent must
        // already be in the prefix.
        QFile blocker(installFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QMultiMap<QString, QString> report;
    if (silent) {
        // The "windows" mode reports the highest number of visible windows seen at once, so 0
        // means that no look during the silent run found one.
        report = watch(*wine, {QStringLiteral("windows"), WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER)),
                               QStringLiteral("silenceInstall")});
        QCOMPARE(report.value(QStringLiteral("windows")), QStringLiteral("0"));
    } else {
        // The caption has to match exactly for the box to be found at all; processwatch then
        // presses OK and goes on looking.
        report = watch(*wine, {QStringLiteral("box"), caption, WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER))});
        QVERIFY2(report.value(QStringLiteral("box.text")).contains(text), qPrintable(report.value(QStringLiteral("box.text"))));
        // One box and no second after OK: the failure is told once.
        QCOMPARE(report.value(QStringLiteral("boxes")), QStringLiteral("1"));
    }
    // Silent and interactive runs end with the same code, which the note for the client also
    // carries.
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("3"));

    // The installer must not have replaced the file in its way with a folder.
    QVERIFY(QFileInfo(installFolder).isFile());
    const QString users = wine->path() + QStringLiteral("/prefix/drive_c/users");
    // Searches all profiles, not just this account's, so that an install that strayed to another
    // one is found too. It relies on a fresh prefix having no shortcuts of its own there.
    QDirIterator it(users, {QStringLiteral("uninstall.exe"), QStringLiteral("*.lnk")},
                    QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
    QCOMPARE(probe(*wine, {QStringLiteral("regvalue"), QString::fromLatin1(uninstallKey), QStringLiteral("InstallLocation")})
                 .value(QStringLiteral("found")),
             QStringLiteral("0"));
}

void tst_InstallerAccounts::unwritableFolderLeavesANoteForTheClient()
{
    // A file where the install folder belongs: the silent update fails, and
    // the client learns why at its next start from the note in its data
    // folder (which it made for the download), found by its short name.
    std::unique_ptr<WinePrefix> wine = makePrefix(QStringLiteral("张 三"), QStringLiteral("en_US.UTF-8"));
    QVERIFY(wine);
    // Unlike in the test before, there is a desktop owner to ask here.
    QVERIFY(wine->startShellWindow());
    // The note's path contains a name this code page lacks, which is what makes the short name
    // necessary.
    QCOMPARE(probe(*wine, {QStringLiteral("codepage")}).value(QStringLiteral("acp")), QStringLiteral("1252"));
    const QString installFolder = wine->installFolder();
    const QString updateFolder = wine->userFolder(QStringLiteral("ZEL/update"));
    QVERIFY(QDir().mkpath(updateFolder));
    {
        QFile blocker(installFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QMultiMap<QString, QString> report =
        watch(*wine, {QStringLiteral("run"), WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER)),
                      QStringLiteral("silenceInstall")});
    // Stopped before the checks, since a failing one leaves the function at once.
    wine->stopShellWindow();
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("3"));
    QVERIFY(QFileInfo(installFolder).isFile());
    QCOMPARE(probe(*wine, {QStringLiteral("regvalue"), QString::fromLatin1(uninstallKey), QStringLiteral("InstallLocation")})
                 .value(QStringLiteral("found")),
             QStringLiteral("0"));

    // What tst_updatefailurenote reads.
    QCOMPARE(TestFiles::readFile(updateFolder + QStringLiteral("/update_failed.txt")),
             QByteArray("version=" ZEL_PROJECT_VERSION "\r\ncode=3\r\n"));
}

void tst_InstallerAccounts::speaksTheSystemsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("characters");
    QTest::addColumn<QString>("uiLanguage");
    QTest::addColumn<QString>("codePage");
    // Title, a text of the finish page, its run check box; the
    // uninstaller's title.
    QTest::addColumn<QStringList>("texts");

    // The test reads these by position, so both lists keep the same order. The "&" that marks the
    // access key belongs to the expected text, because the window text is read with it.
    const QStringList english = {QStringLiteral(ZEL_INSTALL_NAME " Setup"),
                                 QStringLiteral("Completing " ZEL_INSTALL_NAME " Setup"),
                                 QStringLiteral("&Run " ZEL_INSTALL_NAME), QStringLiteral(ZEL_INSTALL_NAME " Uninstall")};
    const QStringList chinese = {QStringLiteral(ZEL_INSTALL_NAME " 安装"),
                                 QStringLiteral(ZEL_INSTALL_NAME " 安装程序结束"),
                                 QStringLiteral("运行 " ZEL_INSTALL_NAME "(&R)"),
                                 QStringLiteral(ZEL_INSTALL_NAME " 卸载")};
    QTest::newRow("English system") << "en_US.UTF-8" << "en_US.UTF-8" << "1033" << "1252" << english;
    QTest::newRow("Chinese system") << "zh_CN.UTF-8" << "zh_CN.UTF-8" << "2052" << "936" << chinese;
    // The ANSI texts would come out as garbage on another code page.
    QTest::newRow("Chinese language, code page 1252") << "zh_CN.UTF-8" << "en_US.UTF-8" << "2052" << "1252" << english;
}

void tst_InstallerAccounts::speaksTheSystemsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, characters);
    QFETCH(QString, uiLanguage);
    QFETCH(QString, codePage);
    QFETCH(QStringList, texts);

    // A plain ASCII name, so that only language and code page differ between the rows.
    std::unique_ptr<WinePrefix> wine = makePrefix(QStringLiteral("student"), language, characters);
    QVERIFY(wine);
    QVERIFY(wine->startShellWindow());
    const QMultiMap<QString, QString> system = probe(*wine, {QStringLiteral("codepage")});
    QCOMPARE(system.value(QStringLiteral("acp")), codePage);
    // Both halves are checked, as the third row depends on them disagreeing: language 2052 with
    // code page 1252.
    QCOMPARE(system.value(QStringLiteral("uilanguage")), uiLanguage);

    // Read back through the code page, as the user sees them.
    QMultiMap<QString, QString> report = watch(*wine, {QStringLiteral("pages"), QStringLiteral("next"), texts[2],
                                                       WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER))});
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    // The page on which Finish was pressed.
    const QString finish = report.value(QStringLiteral("pressed"));
    // processwatch joins a page as its title followed by its texts with "|" between them, so the
    // first item is the window's title. contains() on the list wants a whole item to match, not a
    // part of one.
    const QStringList finishTexts = pageTexts(finish);
    QCOMPARE(finishTexts.first(), texts[0]);
    QVERIFY2(finishTexts.contains(texts[1]), qPrintable(finish));
    QVERIFY2(finishTexts.contains(texts[2]), qPrintable(finish));

    const QString installFolder = wine->installFolder();
    // The installation just made supplies the uninstaller; Cancel is pressed on the page that
    // mentions config.json. "_?=" makes an NSIS uninstaller run in place instead of from a
    // temporary copy, so the process being watched is the one that shows the pages. It has to come
    // last and unquoted, which works because this path has no blanks and processwatch then adds no
    // quotes.
    report = watch(*wine, {QStringLiteral("pages"), QStringLiteral("cancel"), QStringLiteral("config.json"),
                           WinePrefix::windowsPath(installFolder + QStringLiteral("/uninstall.exe")),
                           QStringLiteral("_?=") + WinePrefix::windowsPath(installFolder)});
    QCOMPARE(pageTexts(report.value(QStringLiteral("pressed"))).first(), texts[3]);
    wine->stopShellWindow();
}

// No GUI application object is needed, since the windows belong to programs under Wine in
// processes of their own.
QTEST_GUILESS_MAIN(tst_InstallerAccounts)
#include "tst_installeraccounts.moc"
