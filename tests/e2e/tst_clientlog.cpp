#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "demoservice.h"
#include "desktop.h"
#include "testfiles.h"
#include "wspeer.h"

namespace {

// The logo's centre in the title bar, from the window's top-left (4 px band
// around the content), and the close button's.
const QPoint logoCentre(60, 28);
const int closeFromRight = 4 + 21;
// From the prompts' top-left: the quit prompt's OK, and the About prompt's
// two buttons, 48 px above its bottom edge.
const QPoint quitOk(156, 122);
const QPoint aboutCopyFromBottomCentre(-44, -34);
const QPoint aboutCloseFromBottomCentre(44, -34);

QString gitCommit()
{
    QProcess git;
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), QStringLiteral(ZEL_SOURCE_DIR), QStringLiteral("rev-parse"),
                                      QStringLiteral("--short=12"), QStringLiteral("HEAD")});
    if (!git.waitForFinished(10000) || git.exitCode() != 0)
        return QStringLiteral("unknown");
    return QString::fromLatin1(git.readAllStandardOutput()).trimmed();
}

} // namespace

// The built client under Xvfb with openbox against the demo service: its log
// file, the categories' filter, and the About prompt as a student opens it.
class TestClientLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aboutPromptAndLogFile();
    void loggingRulesFilterACategory();
    void unwritableLogFolder();
    void renderPathSetting_data();
    void renderPathSetting();

private:
    struct Run {
        QTemporaryDir home;
        QTemporaryDir runtime;
        QProcess client;
        QString logPath() const
        {
            return home.filePath(QStringLiteral(".local/share/zel_student_client_log/Zel.log"));
        }
    };

    void start(Run &run, const QProcessEnvironment &extra = QProcessEnvironment());
    bool normal(qulonglong window) const;
    qulonglong waitForWindow(Run &run);
    qulonglong waitForSecondWindow(Run &run, qulonglong window);
    QString copyFromAbout(Run &run, qulonglong window, const QString &screenshot);
    void quit(Run &run, qulonglong window);

    QTemporaryDir m_state;
    DemoService m_service;
    Desktop m_desktop;
};

void TestClientLog::initTestCase()
{
    QVERIFY(m_state.isValid());
    QVERIFY(m_service.start(m_state.path()));
    QVERIFY2(m_desktop.start(QSize(1366, 768)), "Xvfb or openbox did not start (scripts/setup installs them)");
}

void TestClientLog::cleanupTestCase()
{
    m_service.stop();
}

void TestClientLog::start(Run &run, const QProcessEnvironment &extra)
{
    QProcessEnvironment env = m_desktop.environment();
    const QStringList keys = m_service.origins().keys();
    for (const QString &key : keys)
        env.insert(key, m_service.origins().value(key));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    env.insert(QStringLiteral("HOME"), run.home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.runtime.path());
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "QT_MESSAGE_PATTERN"})
        env.remove(QLatin1String(name));
    if (!extra.contains(QStringLiteral("QT_LOGGING_RULES")))
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    run.client.setProcessEnvironment(env);
    run.client.setWorkingDirectory(run.home.path());
    run.client.setStandardOutputFile(QProcess::nullDevice());
    run.client.start(QStringLiteral(ZEL_CLIENT), QStringList());
    QVERIFY2(run.client.waitForStarted(), qPrintable(run.client.errorString()));
}

bool TestClientLog::normal(qulonglong window) const
{
    return m_desktop.wmState(window) == QLatin1String("Normal");
}

qulonglong TestClientLog::waitForWindow(Run &run)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const QList<qulonglong> windows = m_desktop.visibleWindows(run.client.processId());
        if (windows.size() == 1 && normal(windows.first()))
            return windows.first();
        QTest::qWait(100);
    }
    return 0;
}

qulonglong TestClientLog::waitForSecondWindow(Run &run, qulonglong window)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        for (qulonglong w : m_desktop.visibleWindows(run.client.processId())) {
            if (w != window && normal(w)) {
                // Mapped is not yet placed: let it stand still.
                QTest::qWait(300);
                return w;
            }
        }
        QTest::qWait(100);
    }
    return 0;
}

// Right-click on the logo, the prompt's copy button, then its close button;
// returns what the clipboard holds.
QString TestClientLog::copyFromAbout(Run &run, qulonglong window, const QString &screenshot)
{
    m_desktop.click(m_desktop.geometry(window).topLeft() + logoCentre, 3);
    const qulonglong about = waitForSecondWindow(run, window);
    if (!about)
        return QStringLiteral("no About prompt");
    if (m_desktop.title(about) != QStringLiteral("关于 Zel"))
        return QStringLiteral("title: ") + m_desktop.title(about);
    const QRect frame = m_desktop.geometry(about);
    const QPoint bottomCentre(frame.center().x(), frame.bottom() + 1);
    m_desktop.click(bottomCentre + aboutCopyFromBottomCentre);
    QTest::qWait(200);
    m_desktop.screenshot().save(QStringLiteral(ZEL_BINARY_DIR "/tests/e2e/") + screenshot);
    const QString copied = m_desktop.run(QStringLiteral(ZEL_CLIPBOARD_READER), {});
    m_desktop.click(bottomCentre + aboutCloseFromBottomCentre);
    QElapsedTimer timer;
    timer.start();
    while (m_desktop.visibleWindows(run.client.processId()).size() != 1 && timer.elapsed() < 10000)
        QTest::qWait(100);
    if (m_desktop.visibleWindows(run.client.processId()).size() != 1)
        return QStringLiteral("the About prompt did not close");
    return copied;
}

void TestClientLog::quit(Run &run, qulonglong window)
{
    const QRect frame = m_desktop.geometry(window);
    m_desktop.click(QPoint(frame.right() + 1 - closeFromRight, frame.top() + logoCentre.y()));
    const qulonglong prompt = waitForSecondWindow(run, window);
    QVERIFY(prompt);
    m_desktop.click(m_desktop.geometry(prompt).topLeft() + quitOk);
    QVERIFY(run.client.waitForFinished(15000));
    QCOMPARE(run.client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.client.exitCode(), 0);
}

// A student opens the About prompt from the logo and copies it; the log file
// holds the client's lines by category, a command's token hidden.
void TestClientLog::aboutPromptAndLogFile()
{
    Run run;
    start(run);
    const qulonglong window = waitForWindow(run);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(TestFiles::readFile(run.logPath())).contains(QStringLiteral("D zel.command: websocket listen: 43356")),
                             20000);

    const QString copied = copyFromAbout(run, window, QStringLiteral("clientlog-about.png"));
    const QStringList lines = copied.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.at(0), QStringLiteral("版本：" ZEL_PROJECT_VERSION));
    QCOMPARE(lines.at(1), QStringLiteral("提交：") + gitCommit());
    QCOMPARE(lines.at(2), QStringLiteral("Qt：") + QString::fromLatin1(qVersion()));
    QVERIFY2(QRegularExpression(QStringLiteral("^浏览器内核：Qt WebEngine 5\\.\\d+\\.\\d+, Chromium \\d+\\.\\d+\\.\\d+\\.\\d+$"))
                 .match(lines.at(3)).hasMatch(),
             qPrintable(lines.at(3)));
    QCOMPARE(lines.at(4), QStringLiteral("网页地址：") + m_service.origins().value(QStringLiteral("ZEL_WEB_ORIGIN")));
    QCOMPARE(lines.at(5), QStringLiteral("接口地址：") + m_service.origins().value(QStringLiteral("ZEL_API_ORIGIN")));
    QCOMPARE(lines.at(6), QStringLiteral("日志文件：") + run.logPath());

    // A program on the command channel sends a token along; the line about
    // it is in the file, the token is not.
    WsPeer peer;
    QCOMPARE(peer.open(43356), QStringLiteral("open"));
    peer.send(WsPeer::commandRole());
    peer.send(QStringLiteral(R"({"cmd":"GoLogin","token":"Sup3rS3cretT0ken"})"));
    peer.sync();
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(TestFiles::readFile(run.logPath())).contains(QStringLiteral("CommandSocket websocket")), 10000);
    quit(run, window);

    const QString log = QString::fromUtf8(TestFiles::readFile(run.logPath()));
    QVERIFY(!log.contains(QStringLiteral("Sup3rS3cretT0ken")));
    QVERIFY2(log.contains(QStringLiteral("D zel.command: CommandSocket websocket \"{\\\"cmd\\\":\\\"GoLogin\\\","
                                         "\\\"token\\\":\\\"<hidden, 16 bytes>\\\"}\"")),
             qPrintable(log.split(QLatin1Char('\n')).filter(QStringLiteral("GoLogin")).join(QLatin1Char('\n'))));
    QVERIFY(log.contains(QStringLiteral("I zel.core: Zel " ZEL_PROJECT_VERSION " ") + gitCommit()
                         + QStringLiteral(" started, log: ") + run.logPath()));
    QVERIFY(log.contains(QStringLiteral("D zel.http: [getUpdaterInfo]Starting HTTP Request->[method:get")));
    // Xvfb's GL is Mesa on the CPU (or none): the probe must take the path
    // that costs a third of the CPU for a lesson video.
    QVERIFY2(log.contains(QStringLiteral("I zel.core: render path: software (")),
             qPrintable(log.split(QLatin1Char('\n')).filter(QStringLiteral("render path")).join(QLatin1Char('\n'))));
    // Written when the student confirmed the quit.
    QVERIFY(log.trimmed().endsWith(QStringLiteral("D zel.window: app quit!")));
}

// QT_LOGGING_RULES silences one area in the file and on standard error alike.
void TestClientLog::loggingRulesFilterACategory()
{
    Run run;
    QProcessEnvironment rules;
    rules.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zel.command.debug=false"));
    run.client.setProcessChannelMode(QProcess::SeparateChannels);
    start(run, rules);
    const qulonglong window = waitForWindow(run);
    QVERIFY(window);
    // The command server starts just before the login page loads.
    QVERIFY(!DemoService::waitForLogLine(m_state.path(), QStringLiteral("web"), {QStringLiteral("GET /live/ ")}, 30000)
                 .isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(TestFiles::readFile(run.logPath())).contains(QStringLiteral("D zel.http: ")), 10000);
    quit(run, window);
    const QString log = QString::fromUtf8(TestFiles::readFile(run.logPath()));
    QVERIFY2(!log.contains(QStringLiteral("websocket listen")), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("zel.command")));
    QVERIFY(log.contains(QStringLiteral("D zel.window: app quit!")));
    const QString err = QString::fromUtf8(run.client.readAllStandardError());
    QVERIFY(!err.contains(QStringLiteral("websocket listen")));
    QVERIFY(err.contains(QStringLiteral("zel.window: app quit!")));
}

// A file where the log folder should be: one line on standard error, the
// client runs as ever, and the About prompt says that the file is not written.
void TestClientLog::unwritableLogFolder()
{
    Run run;
    const QString folder = run.home.filePath(QStringLiteral(".local/share/zel_student_client_log"));
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    run.client.setProcessChannelMode(QProcess::SeparateChannels);
    start(run);
    const qulonglong window = waitForWindow(run);
    QVERIFY(window);
    const QString copied = copyFromAbout(run, window, QStringLiteral("clientlog-about-unwritten.png"));
    QVERIFY2(copied.contains(QStringLiteral("日志文件：") + run.logPath() + QStringLiteral("（未写入）")), qPrintable(copied));
    quit(run, window);

    const QString err = QString::fromUtf8(run.client.readAllStandardError());
    const QStringList off = err.split(QLatin1Char('\n')).filter(QStringLiteral("Zel: log file off, "));
    QCOMPARE(off.size(), 1);
    QVERIFY2(off.first().startsWith(QStringLiteral("Zel: log file off, ") + run.logPath() + QStringLiteral(": ")),
             qPrintable(off.first()));
    QVERIFY(err.contains(QStringLiteral("app quit!")));
    QVERIFY(QFileInfo(folder).isFile());
    QCOMPARE(QFileInfo(folder).size(), 0);
}

void TestClientLog::renderPathSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("line");
    // Xvfb alone would take the software path: "gpu" keeps the path that a
    // machine with a GPU runs alive here too.
    QTest::newRow("gpu") << QStringLiteral("gpu") << QStringLiteral("I zel.core: render path: gpu (set)");
    QTest::newRow("software") << QStringLiteral("software") << QStringLiteral("I zel.core: render path: software (set)");
}

// The setting decides without a probe, and the login page runs its script
// on either path (its report reaches the service).
void TestClientLog::renderPathSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, line);
    const QString accessLog = m_state.filePath(QStringLiteral("logs/web.access.log"));
    const auto reports = [&accessLog] { return QString::fromUtf8(TestFiles::readFile(accessLog)).count(QStringLiteral("GET /live/api/report")); };
    const int before = reports();
    Run run;
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZEL_RENDER_PATH"), setting);
    start(run, env);
    const qulonglong window = waitForWindow(run);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(reports() > before, 30000);
    quit(run, window);
    const QString log = QString::fromUtf8(TestFiles::readFile(run.logPath()));
    QVERIFY2(log.contains(line), qPrintable(log.split(QLatin1Char('\n')).filter(QStringLiteral("render path")).join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestClientLog)
#include "tst_clientlog.moc"
