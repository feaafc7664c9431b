// What only Windows does, under Wine: the single-instance lock held by one of
// two processes, and the modal dialog's shake on a run of WM_NCACTIVATE
// messages through the real window procedure.
#include <QFile>
#include <QtTest>

#include "wineprefix.h"

class tst_WindowsOnlyWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void oneOfTwoProcessesTakesTheLock();
    void lockOfAKilledInstanceIsTakenOver();
    void activationRunShakesOnlyAModalDialog_data();
    void activationRunShakesOnlyAModalDialog();

private:
    // Starts a lock holder and returns once it has said whether it runs.
    std::unique_ptr<QProcess> startInstance(const QString &release, QMultiMap<QString, QString> *report);

    std::unique_ptr<WinePrefix> m_wine;
    QString m_release;
};

namespace {

bool ended(QProcess *process)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(30000);
}

} // namespace

std::unique_ptr<QProcess> tst_WindowsOnlyWine::startInstance(const QString &release,
                                                            QMultiMap<QString, QString> *report)
{
    std::unique_ptr<QProcess> process =
        m_wine->start(QStringLiteral(ZEL_WIN32QT_TEST_BIN "/singleinstance.exe"), {WinePrefix::windowsPath(release)});
    QByteArray output;
    while (!output.contains("running=") && process->waitForReadyRead(60000))
        output += process->readAllStandardOutput();
    while (!output.endsWith('\n') && process->waitForReadyRead(5000))
        output += process->readAllStandardOutput();
    *report = parseReport(output);
    return process;
}

void tst_WindowsOnlyWine::initTestCase()
{
    m_wine = std::make_unique<WinePrefix>();
    // This machine's per-user runtime folder means nothing on Windows, and
    // Wine hands it on: the lock must stay in Windows' temporary folder.
    m_wine->setVariable(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/0"));
    // The dialog's windows need the test's X server.
    const QString failure = m_wine->prepare(true);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_release = m_wine->path() + QStringLiteral("/release");
}

void tst_WindowsOnlyWine::cleanup()
{
    // A holder left by a failed check lets go too.
    QFile(m_release).open(QIODevice::WriteOnly);
    QTest::qWait(200);
}

void tst_WindowsOnlyWine::oneOfTwoProcessesTakesTheLock()
{
    QFile::remove(m_release);
    // Both at once: exactly one holds the lock, the other ends as a second instance.
    std::unique_ptr<QProcess> first =
        m_wine->start(QStringLiteral(ZEL_WIN32QT_TEST_BIN "/singleinstance.exe"), {WinePrefix::windowsPath(m_release)});
    std::unique_ptr<QProcess> second =
        m_wine->start(QStringLiteral(ZEL_WIN32QT_TEST_BIN "/singleinstance.exe"), {WinePrefix::windowsPath(m_release)});
    QByteArray out[2];
    QProcess *processes[2] = {first.get(), second.get()};
    QTRY_VERIFY_WITH_TIMEOUT((out[0] += processes[0]->readAllStandardOutput()).contains("running=")
                                 && (out[1] += processes[1]->readAllStandardOutput()).contains("running="),
                             60000);
    const QMultiMap<QString, QString> a = parseReport(out[0]);
    const QMultiMap<QString, QString> b = parseReport(out[1]);
    QStringList running{a.value(QStringLiteral("running")), b.value(QStringLiteral("running"))};
    running.sort();
    QCOMPARE(running, (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    QVERIFY2(a.value(QStringLiteral("lock")).startsWith(QStringLiteral("C:/users/"))
                 && a.value(QStringLiteral("lock")).endsWith(QStringLiteral("/Temp/zelLock")),
             qPrintable(a.value(QStringLiteral("lock"))));

    // The second ends at once with 0, the holder keeps running.
    QProcess *holder = a.value(QStringLiteral("running")) == QLatin1String("0") ? processes[0] : processes[1];
    QProcess *refused = holder == processes[0] ? processes[1] : processes[0];
    QVERIFY(ended(refused));
    QCOMPARE(refused->exitCode(), 0);
    QCOMPARE(holder->state(), QProcess::Running);

    // A third start while it holds: refused too.
    QMultiMap<QString, QString> third;
    std::unique_ptr<QProcess> late = startInstance(m_release, &third);
    QCOMPARE(third.value(QStringLiteral("running")), QStringLiteral("1"));
    QVERIFY(ended(late.get()));

    // Released at the end of the holder: the next start takes it.
    QVERIFY(QFile(m_release).open(QIODevice::WriteOnly));
    QVERIFY(ended(holder));
    QCOMPARE(holder->exitCode(), 0);
    QFile::remove(m_release);
    QMultiMap<QString, QString> next;
    std::unique_ptr<QProcess> after = startInstance(m_release, &next);
    QCOMPARE(next.value(QStringLiteral("running")), QStringLiteral("0"));
    QVERIFY(QFile(m_release).open(QIODevice::WriteOnly));
    QVERIFY(ended(after.get()));
}

void tst_WindowsOnlyWine::lockOfAKilledInstanceIsTakenOver()
{
    QFile::remove(m_release);
    QMultiMap<QString, QString> first;
    std::unique_ptr<QProcess> crashed = startInstance(m_release, &first);
    QCOMPARE(first.value(QStringLiteral("running")), QStringLiteral("0"));
    // Killed without a chance to release the lock file.
    crashed->kill();
    QVERIFY(ended(crashed.get()));

    QMultiMap<QString, QString> next;
    std::unique_ptr<QProcess> after = startInstance(m_release, &next);
    QCOMPARE(next.value(QStringLiteral("running")), QStringLiteral("0"));
    QVERIFY(QFile(m_release).open(QIODevice::WriteOnly));
    QVERIFY(ended(after.get()));
}

void tst_WindowsOnlyWine::activationRunShakesOnlyAModalDialog_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shook");
    QTest::addColumn<QString>("results");

    // A deactivation counted by a modal dialog answers 1; a modeless dialog
    // leaves every message to the default procedure, which answers 1 too.
    QTest::newRow("modal, four quick") << QStringList{QStringLiteral("4"), QStringLiteral("40")} << "1" << "0,1,0,1";
    QTest::newRow("modal, three quick") << QStringList{QStringLiteral("3"), QStringLiteral("40")} << "0" << "0,1,0";
    QTest::newRow("modal, four slow") << QStringList{QStringLiteral("4"), QStringLiteral("400")} << "0" << "0,1,0,1";
    QTest::newRow("modeless, four quick")
        << QStringList{QStringLiteral("4"), QStringLiteral("40"), QStringLiteral("modeless")} << "0" << "1,1,1,1";
}

void tst_WindowsOnlyWine::activationRunShakesOnlyAModalDialog()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shook);
    QFETCH(QString, results);

    QByteArray output;
    QCOMPARE(m_wine->run(QStringLiteral(ZEL_WIN32QT_TEST_BIN "/dialogshake.exe"), arguments, &output), 0);
    const QMultiMap<QString, QString> report = parseReport(output);
    QCOMPARE(report.value(QStringLiteral("ncactivate")), arguments.first());
    QCOMPARE(report.value(QStringLiteral("results")), results);
    QCOMPARE(report.value(QStringLiteral("shook")), shook);
    // A shake ends where it started.
    QCOMPARE(report.value(QStringLiteral("back")), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(tst_WindowsOnlyWine)
#include "tst_windowsonlywine.moc"
