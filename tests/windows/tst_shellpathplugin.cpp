// The shellpath plug-in as an installer meets it: a real ANSI NSIS installer,
// built by makensis, loads the DLL under Wine and asks it for folders.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "wineprefix.h"

// Builds the installer once and runs it twice. The run with a shell window happens in initTestCase
// and its answers are kept for the data rows; the run without one belongs to the last test. Both
// go through runInstaller(), which turns the answers file into a map from query name to text.
class tst_ShellpathPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dllExportsAndImports();
    void answersOfTheShellsOwner_data();
    void answersOfTheShellsOwner();
    void answersWithoutShellWindow();

private:
    QMultiMap<QString, QString> runInstaller();

    std::unique_ptr<WinePrefix> m_wine;
    QString m_installer;
    // Answers of the run with a shell window, so the eight data rows share one installer run.
    QMultiMap<QString, QString> m_withShell;
};

namespace {

// Returns empty text when objdump cannot start, takes over a minute or ends with an error; the
// callers' checks then fail.
QString objdump(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ZEL_MINGW_OBJDUMP), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

void tst_ShellpathPlugin::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZEL_SHELLPATH_DLL)));
    m_wine = std::make_unique<WinePrefix>();
    QVERIFY(m_wine->isValid());

    // makensis finds plug-ins by folder: give it one holding only ours.
    const QString pluginDir = m_wine->path() + QStringLiteral("/plugins");
    QVERIFY(QDir().mkpath(pluginDir));
    // NSIS scripts call a plug-in by its DLL's base name, so the copy must be called
    // shellpath.dll.
    QVERIFY(QFile::copy(QStringLiteral(ZEL_SHELLPATH_DLL), pluginDir + QStringLiteral("/shellpath.dll")));
    m_installer = m_wine->path() + QStringLiteral("/folderquery.exe");

    QProcess makensis;
    // Puts the error output into what readAll() returns, so the failure message below shows it.
    makensis.setProcessChannelMode(QProcess::MergedChannels);
    // The -D definitions come before the script because makensis handles its arguments in order.
    makensis.start(QStringLiteral(ZEL_MAKENSIS),
                   {QStringLiteral("-V2"), QStringLiteral("-DPLUGIN_DIR=") + pluginDir,
                    QStringLiteral("-DOUT_FILE=") + m_installer, QStringLiteral(ZEL_FOLDERQUERY_NSI)});
    QVERIFY(makensis.waitForFinished(120000));
    QVERIFY2(makensis.exitCode() == 0, makensis.readAll().constData());
    QVERIFY(QFile::exists(m_installer));

    QVERIFY(m_wine->startShellWindow());
    m_withShell = runInstaller();
    // Stopped before the check, so that a failure cannot leave it running.
    m_wine->stopShellWindow();
    QVERIFY2(!m_withShell.isEmpty(), "the installer wrote no answers");
}

QMultiMap<QString, QString> tst_ShellpathPlugin::runInstaller()
{
    const QString answers = m_wine->path() + QStringLiteral("/answers.txt");
    // Without this, an installer that wrote nothing would seem to give the previous run's answers.
    QFile::remove(answers);
    // /S runs the installer silently, with no page waiting for a click.
    const int status = m_wine->run(m_installer, {QStringLiteral("/S")});
    if (status != 0)
        qWarning() << "installer ended with" << status;
    QFile file(answers);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseReport(file.readAll());
}

void tst_ShellpathPlugin::dllExportsAndImports()
{
    const QString header = objdump({QStringLiteral("-f"), QStringLiteral(ZEL_SHELLPATH_DLL)});
    // The ANSI installer is a 32-bit process and can load only a 32-bit DLL.
    QVERIFY2(header.contains(QStringLiteral("file format pei-i386")), qPrintable(header));

    const QString details = objdump({QStringLiteral("-p"), QStringLiteral(ZEL_SHELLPATH_DLL)});
    QVERIFY(!details.isEmpty());

    // The name table lists "[ordinal] name" lines after its heading.
    const int nameTable = details.indexOf(QStringLiteral("[Ordinal/Name Pointer] Table"));
    QVERIFY(nameTable >= 0);
    QStringList exports;
    // The text starts at the heading itself, which mid(1) drops.
    const QStringList tableLines = details.mid(nameTable).split(QLatin1Char('\n')).mid(1);
    for (const QString &line : tableLines) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^\\s*\\[\\s*\\d+\\]\\s+(\\S+)\\s*$")).match(line);
        // The first line of another form ends the table, so bracketed lines further down are not
        // taken for exports. A line such as "[   0] GetFolderPath" gives "GetFolderPath".
        if (!match.hasMatch())
            break;
        exports << match.captured(1);
    }
    // The name must be undecorated: "GetFolderPath@16" would be captured whole and fail here.
    QCOMPARE(exports, QStringList{QStringLiteral("GetFolderPath")});

    // Permitted, not required: importing only some of these passes, while a compiler run-time such
    // as libgcc_s_dw2-1.dll fails, as the plug-in folder holds no DLL beside the plug-in.
    const QStringList system{QStringLiteral("advapi32.dll"), QStringLiteral("kernel32.dll"),
                             QStringLiteral("msvcrt.dll"), QStringLiteral("shell32.dll"),
                             QStringLiteral("user32.dll")};
    QRegularExpressionMatchIterator imports =
        QRegularExpression(QStringLiteral("DLL Name: (\\S+)")).globalMatch(details);
    int count = 0;
    while (imports.hasNext()) {
        const QString dll = imports.next().captured(1).toLower();
        QVERIFY2(system.contains(dll), qPrintable(QStringLiteral("imports ") + dll));
        ++count;
    }
    // Had the pattern matched nothing, the loop above would have passed without checking anything.
    QVERIFY(count > 0);
}

void tst_ShellpathPlugin::answersOfTheShellsOwner_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isLocalAppData");
    // What the installer finds on the stack under the answer. "marker" shows that the call took
    // its own input and nothing more.
    QTest::addColumn<QString>("below");

    // The same number as in the next row, since 0x1C is 16 + 12 = 28; both notations must give the
    // same folder.
    QTest::newRow("28") << "decimal" << true << "marker";
    QTest::newRow("0x1C") << "hex" << true << "marker";
    QTest::newRow("flag bits passed on") << "flagged" << true << "marker";
    QTest::newRow("number as call parameter") << "parameter" << true << "marker";
    QTest::newRow("letters consumed, empty pushed") << "letters" << false << "marker";
    QTest::newRow("empty text") << "emptytext" << false << "marker";
    QTest::newRow("number with no folder") << "nofolder" << false << "marker";
    // Nothing to pop: the answer is pushed on an empty stack, so it grows by one.
    QTest::newRow("empty stack") << "emptystack" << false << "nothing";
}

void tst_ShellpathPlugin::answersOfTheShellsOwner()
{
    QFETCH(QString, name);
    QFETCH(bool, isLocalAppData);
    QFETCH(QString, below);

    // The installer's own idea of the folder; the user is the same here.
    const QString localAppData = m_withShell.value(QStringLiteral("localappdata"));
    // The closing bracket belongs to the recorded value: answers are written in brackets, which
    // makes an empty one visible as "[]".
    QVERIFY2(localAppData.endsWith(QStringLiteral("\\AppData\\Local]")), qPrintable(localAppData));

    // Tells a query that was never answered from one answered wrongly.
    QVERIFY2(m_withShell.contains(name), qPrintable(name));
    // The "decimal" row expects "[...\AppData\Local] below=[marker]", the "letters" row "[]
    // below=[marker]".
    const QString expected = (isLocalAppData ? localAppData : QStringLiteral("[]"))
        + QStringLiteral(" below=[") + below + QLatin1Char(']');
    QCOMPARE(m_withShell.value(name), expected);
}

void tst_ShellpathPlugin::answersWithoutShellWindow()
{
    // Wine has no shell window of its own: with no desktop owner to ask,
    // every answer is the empty text, and the stack still balances.
    const QMultiMap<QString, QString> answers = runInstaller();
    const QStringList names{QStringLiteral("decimal"), QStringLiteral("hex"), QStringLiteral("flagged"),
                            QStringLiteral("parameter"), QStringLiteral("letters")};
    // A missing answer reads as empty text without brackets, so it cannot pass for an empty
    // folder.
    for (const QString &name : names)
        QCOMPARE(answers.value(name), QStringLiteral("[] below=[marker]"));
    QCOMPARE(answers.value(QStringLiteral("emptystack")), QStringLiteral("[] below=[nothing]"));
}

QTEST_GUILESS_MAIN(tst_ShellpathPlugin)
#include "tst_shellpathplugin.moc"
