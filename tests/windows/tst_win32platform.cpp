// The win32 half of the platform layer, run under Wine.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "testfiles.h"
#include "wineprefix.h"

// Runs the probe program in a Wine prefix, parses the key=value lines it prints and compares them
// with fixed texts or with figures taken from the host. initTestCase makes the prefix and runs the
// system mode once; that report stays in m_system, which the systemReport rows and the memory
// check share. The remaining tests start the probe afresh in another mode. Qt Test calls the slots
// in declaration order, so the test without a shell window runs before the one that starts it.
class tst_Win32Platform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void systemReport_data();
    void systemReport();
    void memoryIsTheMachines();
    void parserReadsAsTheSystem();
    void shellFolderWithoutShellWindow();
    void shellFolderOfTheShellsOwner();
    void heldInstallerCannotBeSwapped();

private:
    // expectedStatus decides only whether a warning with the output is logged. An unexpected exit
    // does not fail the test here, so callers must check the keys they rely on.
    QMultiMap<QString, QString> probe(const QString &mode, int expectedStatus = 0);

    std::unique_ptr<WinePrefix> m_wine;
    QMultiMap<QString, QString> m_system;
};

QMultiMap<QString, QString> tst_Win32Platform::probe(const QString &mode, int expectedStatus)
{
    QByteArray output;
    const int status = m_wine->run(QStringLiteral(ZEL_WIN32PROBE_EXE), {mode}, &output);
    if (status != expectedStatus)
        qWarning() << "win32probe" << mode << "ended with" << status << output;
    return parseReport(output);
}

void tst_Win32Platform::initTestCase()
{
    // A failed check in initTestCase makes Qt Test skip the other slots, so a missing program or
    // prefix is reported once and not again by every row.
    QVERIFY(QFile::exists(QStringLiteral(ZEL_WIN32PROBE_EXE)));
    m_wine = std::make_unique<WinePrefix>();
    QVERIFY(m_wine->isValid());
    m_system = probe(QStringLiteral("system"));
    QVERIFY2(!m_system.isEmpty(), "the probe printed nothing");
}

void tst_Win32Platform::systemReport_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Wine's user32 has the entry point, so it is called, and it accepts.
    QTest::newRow("dpi awareness found and set") << "dpi.first" << "Succeeded";
    QTest::newRow("dpi aware fallback") << "dpiaware" << "1";
    // Wine reports 6.1, which the client names "Windows 7".
    QTest::newRow("workstation record read") << "version.read" << "1";
    // The probe starts both numbers at 99, so a version that was never filled in would show as
    // 99.99.
    QTest::newRow("workstation version") << "version" << "6.1";
    // The probe joins the parts with "|", which makes the borders visible: this text stands for
    // four arguments.
    QTest::newRow("task kill as separate arguments") << "taskkill" << "TASKKILL|/IM|Zel.exe|/F";
    // The leading 1 is the success flag, then comes the folder, and the brackets hold the problem
    // text, empty here. The folder is the one the probe passed in.
    QTest::newRow("temporary folder is per user") << "privatetemp" << "1 C:/temp []";
    QTest::newRow("no root identity") << "root" << "0";
    QTest::newRow("own executable path") << "selfpath.ends" << "1";
    QTest::newRow("environment set") << "env.set" << "1";
    QTest::newRow("environment keeps wide text") << "env.same" << "1";
    QTest::newRow("missing file created") << "touch.new" << "1";
    QTest::newRow("created file is empty") << "touch.new.size" << "0";
    QTest::newRow("existing file opened") << "touch.existing" << "1";
    // The probe wrote the four bytes "keep" before touching the file again; 0 here would mean that
    // touching truncates.
    QTest::newRow("existing file keeps its content") << "touch.existing.size" << "4";
    QTest::newRow("path under a file fails") << "touch.underfile" << "0";
    QTest::newRow("ComSpec names the start folder") << "comspec.names.start" << "1";
    QTest::newRow("empty cmd.exe in the start folder") << "comspec.file.size" << "0";
}

void tst_Win32Platform::systemReport()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // value() gives an empty string for an absent key, so absence is checked first and reported
    // with the key's name.
    QVERIFY2(m_system.contains(key), qPrintable(key));
    QCOMPARE(m_system.value(key), expected);
}

void tst_Win32Platform::memoryIsTheMachines()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    QVERIFY(meminfo.open(QIODevice::ReadOnly));
    quint64 totalKiB = 0;
    for (const QByteArray &line : meminfo.readAll().split('\n')) {
        // For "MemTotal:  16314592 kB", mid(9) drops the label, trimmed() the padding, and the
        // first word left is 16314592.
        if (line.startsWith("MemTotal:"))
            totalKiB = line.mid(9).trimmed().split(' ').value(0).toULongLong();
    }
    QVERIFY(totalKiB > 0);

    bool ok = false;
    const quint64 reported = m_system.value(QStringLiteral("memory")).toULongLong(&ok);
    QVERIFY(ok);
    // Wine rounds to its pages: the same figure in whole mebibytes, give or take one.
    const qint64 machineMiB = static_cast<qint64>(totalKiB / 1024);
    // Both figures are signed so that their difference can go below zero; unsigned it would wrap
    // to a huge number. 16314592 KiB gives 15932 MiB on the machine's side, and a report of 15931
    // to 15933 passes.
    const qint64 reportedMiB = static_cast<qint64>(reported / 1048576);
    QVERIFY2(qAbs(machineMiB - reportedMiB) <= 1,
             qPrintable(QStringLiteral("machine %1 MiB, reported %2 MiB").arg(machineMiB).arg(reportedMiB)));
}

void tst_Win32Platform::parserReadsAsTheSystem()
{
    const QMultiMap<QString, QString> report = probe(QStringLiteral("parse"));
    // The probe prints one parse.mismatch line for each differing text, hence values() on a
    // multimap. It also exits with 1 then, which probe() merely logs; the checks below decide.
    for (const QString &mismatch : report.values(QStringLiteral("parse.mismatch")))
        qWarning().noquote() << "differs from StrToIntExA:" << mismatch;
    // Guards against a run that compared little or nothing and so found no mismatch. The probe's
    // table has 44 texts; a missing key counts as 0 and fails.
    QVERIFY(report.value(QStringLiteral("parse.checked")).toInt() > 40);
    QCOMPARE(report.value(QStringLiteral("parse.mismatches")), QStringLiteral("0"));
}

void tst_Win32Platform::shellFolderWithoutShellWindow()
{
    // Nothing has started a shell window yet, so both variants must fail. The probe presets its
    // results to "untouched", which tells a result left alone from one that was cleared.
    const QMultiMap<QString, QString> report = probe(QStringLiteral("shellfolder"));
    QCOMPARE(report.value(QStringLiteral("wide.ok")), QStringLiteral("0"));
    QCOMPARE(report.value(QStringLiteral("wide")), QStringLiteral("untouched"));
    QCOMPARE(report.value(QStringLiteral("narrow.ok")), QStringLiteral("0"));
    QCOMPARE(report.value(QStringLiteral("narrow")), QStringLiteral("untouched"));
}

void tst_Win32Platform::shellFolderOfTheShellsOwner()
{
    QVERIFY(m_wine->startShellWindow());
    const QMultiMap<QString, QString> report = probe(QStringLiteral("shellfolder"));
    // Stopped before the first check on the report, because a failing QVERIFY or QCOMPARE returns
    // from the function and would leave the window running.
    m_wine->stopShellWindow();

    const QString reference = report.value(QStringLiteral("reference"));
    // Checked before it serves as the yardstick: an empty reference would otherwise match an
    // equally empty result below.
    QVERIFY2(reference.endsWith(QStringLiteral("\\AppData\\Local")), qPrintable(reference));
    QCOMPARE(report.value(QStringLiteral("wide.ok")), QStringLiteral("1"));
    QCOMPARE(report.value(QStringLiteral("wide")), reference);
    QCOMPARE(report.value(QStringLiteral("narrow.ok")), QStringLiteral("1"));
    QCOMPARE(report.value(QStringLiteral("narrow")), reference);
    // A buffer below the path limit is refused, not overrun.
    QCOMPARE(report.value(QStringLiteral("narrow.small.ok")), QStringLiteral("0"));
    QCOMPARE(report.value(QStringLiteral("narrow.small")), QStringLiteral("untouched"));
    // An unknown folder number fails and leaves the result alone.
    QCOMPARE(report.value(QStringLiteral("nofolder.ok")), QStringLiteral("0"));
    QCOMPARE(report.value(QStringLiteral("nofolder")), QStringLiteral("untouched"));
}

// The update dialog holds the installer from its check to its start: while it
// is held, nothing can rename another program over it, delete it or write it,
// and the held file is what starts.
void tst_Win32Platform::heldInstallerCannotBeSwapped()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("Zel_Installer_V2.0.0.exe"));
    const QString other = folder.filePath(QStringLiteral("other.exe"));
    const QString record = folder.filePath(QStringLiteral("record.txt"));
    QVERIFY(QFile::copy(QStringLiteral(ZEL_STANDIN_EXE), program));
    // The would-be replacement is a real file in the same folder, so a refused rename cannot come
    // from a missing source.
    QVERIFY(QFile::copy(QStringLiteral(ZEL_WIN32PROBE_EXE), other));
    QFile standin(program);
    QVERIFY(standin.open(QIODevice::ReadOnly));
    // Kept from before the run, for the length the probe must read and for the comparison of the
    // content at the end.
    const QByteArray bytes = standin.readAll();
    standin.close();

    m_wine->setVariable(QStringLiteral("ZEL_STANDIN_RECORD"), WinePrefix::windowsPath(record));
    QByteArray output;
    const int status = m_wine->run(QStringLiteral(ZEL_WIN32PROBE_EXE),
                                   {QStringLiteral("heldinstaller"), WinePrefix::windowsPath(program),
                                    WinePrefix::windowsPath(other)},
                                   &output);
    QCOMPARE(status, 0);
    const QMultiMap<QString, QString> report = parseReport(output);
    QCOMPARE(report.value(QStringLiteral("held.open")), QStringLiteral("1"));
    QCOMPARE(report.value(QStringLiteral("held.read")), QString::number(bytes.size()));
    QCOMPARE(report.value(QStringLiteral("held.swap")), QStringLiteral("refused"));
    QCOMPARE(report.value(QStringLiteral("held.delete")), QStringLiteral("refused"));
    QCOMPARE(report.value(QStringLiteral("held.write")), QStringLiteral("refused"));
    QCOMPARE(report.value(QStringLiteral("held.started")), QStringLiteral("1"));
    QCOMPARE(report.value(QStringLiteral("held.released")), QStringLiteral("1"));

    // The stand-in ran, from its own path, with the argument.
    auto recorded = [&record] { return QString::fromUtf8(TestFiles::readFile(record)); };
    // The probe can end before the program it started has finished, so the record is read again
    // and again until its end mark appears, for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains(QLatin1String("end=1")), 20000);
    const QString text = recorded();
    QVERIFY2(text.contains(QLatin1String("argument=silenceInstall")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Zel_Installer_V2.0.0.exe")), qPrintable(text));
    QFile after(program);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // The file must still open, so it was not deleted, and hold its first bytes, so it was neither
    // replaced nor written.
    QCOMPARE(after.readAll(), bytes);
}

QTEST_GUILESS_MAIN(tst_Win32Platform)
#include "tst_win32platform.moc"
