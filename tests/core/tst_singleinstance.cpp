#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "singleapplication.h"

namespace {

// Runs a helper program (xprop, xdotool); its output, empty when it failed.
QString run(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (ok)
        *ok = ended;
    return ended ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

bool minimise(qulonglong window)
{
    bool ok = false;
    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window)}, &ok);
    return ok;
}

// "Iconic", "Normal" or empty, from the ICCCM WM_STATE the window manager keeps.
QString wmState(qulonglong window)
{
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                       QStringLiteral("WM_STATE")});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

qulonglong activeWindow()
{
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("# (0x[0-9a-f]+)")).match(text);
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

} // namespace

// Real client processes racing for the per-user lock.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondInstanceEndsAtOnce();
    void secondStartShowsTheWindow();
    void onlyShowIsActedOn();
    void unansweredSecondStartFails_data();
    void unansweredSecondStartFails();
    void lockFailureIsReported_data();
    void lockFailureIsReported();
    void staleLockIsTakenOver();
    void usersDoNotBlockEachOther();

private:
    struct User {
        QTemporaryDir home;
        QTemporaryDir runtime;
        QString lockPath() const { return runtime.filePath(QStringLiteral("zelLock")); }
        QString socketPath() const { return lockPath() + QStringLiteral(".socket"); }
    };

    static void start(QProcess &process, const QProcessEnvironment &env,
                      QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel,
                      const QString &program = QStringLiteral(ZEL_CLIENT), const QStringList &arguments = {});
    static QProcessEnvironment environment(const User &user);
    static bool waitForLockHolder(const QString &lockPath, qint64 pid);
    static qulonglong waitForWindow(qint64 pid);
    static void stop(QProcess &process);

    QProcess m_windowManager;
};

void TestSingleInstance::initTestCase()
{
    // A desktop has a window manager: it keeps WM_STATE and the active window.
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(m_windowManager.waitForStarted(), "openbox not found (scripts/setup installs it)");
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                 .contains(QStringLiteral("window id")),
                             10000);
}

void TestSingleInstance::cleanupTestCase()
{
    stop(m_windowManager);
}

QProcessEnvironment TestSingleInstance::environment(const User &user)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), user.home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), user.runtime.path());
    // Nothing the client loads may leave the machine.
    env.insert(QStringLiteral("ZEL_WEB_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("ZEL_WEB_ORIGIN_TEST"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("ZEL_API_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("ZEL_API_ORIGIN_TEST"), QStringLiteral("http://127.0.0.1:9"));
    return env;
}

void TestSingleInstance::start(QProcess &process, const QProcessEnvironment &env,
                               QProcess::ProcessChannelMode channels, const QString &program,
                               const QStringList &arguments)
{
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(channels);
    if (channels == QProcess::ForwardedErrorChannel)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

bool TestSingleInstance::waitForLockHolder(const QString &lockPath, qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QLockFile probe(lockPath);
        qint64 holder = 0;
        QString host, app;
        if (probe.getLockInfo(&holder, &host, &app) && holder == pid)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The client's main window once the window manager has mapped it.
qulonglong TestSingleInstance::waitForWindow(qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const QString found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--pid"), QString::number(pid)});
        const qulonglong window = found.section(QLatin1Char('\n'), 0, 0).toULongLong();
        if (window && wmState(window) == QLatin1String("Normal"))
            return window;
        QTest::qWait(100);
    }
    return 0;
}

void TestSingleInstance::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

void TestSingleInstance::secondInstanceEndsAtOnce()
{
    User user;
    QProcess first;
    start(first, environment(user));
    QVERIFY(waitForLockHolder(user.lockPath(), first.processId()));

    QProcess second;
    start(second, environment(user));
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The running instance is asked before any application object exists:
    // a later start that could not even open a display still ends with 0.
    QProcessEnvironment noDisplay = environment(user);
    noDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess third;
    start(third, noDisplay);
    QVERIFY(third.waitForFinished(15000));
    QCOMPARE(third.exitStatus(), QProcess::NormalExit);
    QCOMPARE(third.exitCode(), 0);

    // The first instance keeps running and keeps its lock.
    QTest::qWait(300);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(waitForLockHolder(user.lockPath(), first.processId()));
    // The message socket lives beside the lock.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(user.socketPath()), 5000);
    stop(first);
}

// The user minimises the window, then starts the client again from the
// desktop: the running window comes back, on top and active.
void TestSingleInstance::secondStartShowsTheWindow()
{
    User user;
    QProcess first;
    start(first, environment(user));
    QVERIFY(waitForLockHolder(user.lockPath(), first.processId()));
    const qulonglong window = waitForWindow(first.processId());
    QVERIFY(window);
    // The class the desktop entry's StartupWMClass names.
    QCOMPARE(run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_CLASS")}),
             QStringLiteral("WM_CLASS(STRING) = \"%1\", \"%1\"").arg(QStringLiteral(ZEL_WINDOW_CLASS)));

    QVERIFY(minimise(window));
    QTRY_COMPARE_WITH_TIMEOUT(wmState(window), QStringLiteral("Iconic"), 10000);
    QVERIFY(activeWindow() != window);

    QProcess second;
    start(second, environment(user));
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(wmState(window), QStringLiteral("Normal"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 10000);
    QCOMPARE(first.state(), QProcess::Running);
    stop(first);
}

// Peers on the socket that say anything but "show", say too much, say it too
// slowly or come in crowds change nothing; the first instance logs each and
// still answers a proper "show" afterwards.
void TestSingleInstance::onlyShowIsActedOn()
{
    User user;
    QProcess first;
    start(first, environment(user), QProcess::SeparateChannels);
    QVERIFY(waitForLockHolder(user.lockPath(), first.processId()));
    const qulonglong window = waitForWindow(first.processId());
    QVERIFY(window);
    QVERIFY(minimise(window));
    QTRY_COMPARE_WITH_TIMEOUT(wmState(window), QStringLiteral("Iconic"), 10000);

    QString log;
    auto logSays = [&](const QString &line) {
        log += QString::fromUtf8(first.readAllStandardError());
        return log.contains(line);
    };
    auto send = [&](const QByteArray &bytes) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(user.socketPath());
        if (!socket->waitForConnected(5000))
            return std::unique_ptr<QLocalSocket>();
        socket->write(bytes);
        socket->waitForBytesWritten(5000);
        return socket;
    };

    const struct {
        QByteArray bytes;
        const char *line;
    } refused[] = {
        {"hide", "single instance: unknown message dropped: \"hide\""},
        {"show\n", "single instance: unknown message dropped: \"show\\n\""},
        {"SHOW", "single instance: unknown message dropped: \"SHOW\""},
        {"", "single instance: unknown message dropped: \"\""},
        {QByteArray(SingleApplication::maxMessageBytes + 1, 's'), "single instance: message longer than 64 bytes, dropped"},
        {"show" + QByteArray(100000, ' '), "single instance: message longer than 64 bytes, dropped"},
    };
    for (const auto &peer : refused) {
        std::unique_ptr<QLocalSocket> socket = send(peer.bytes);
        QVERIFY(socket);
        socket->disconnectFromServer();
        QTRY_VERIFY2_WITH_TIMEOUT(logSays(QString::fromUtf8(peer.line)), peer.line, 10000);
    }

    // Silent peers hold every place; a crowd behind them is turned away, and
    // said so in a line or two rather than one line each.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < SingleApplication::maxPeers; ++i) {
        silent.push_back(send("sho"));
        QVERIFY(silent.back());
    }
    std::vector<std::unique_ptr<QLocalSocket>> crowd;
    for (int i = 0; i < 200; ++i)
        crowd.push_back(send("sho"));
    QTRY_VERIFY_WITH_TIMEOUT(logSays(QStringLiteral("single instance: too many connections, one dropped")), 10000);
    const QRegularExpression crowdLine(QStringLiteral("single instance: too many connections, (one|\\d+) dropped"));
    int crowdLines = 0;
    int turnedAway = 0;
    QTRY_VERIFY_WITH_TIMEOUT(logSays(QString()) && log.count(crowdLine) >= 2, 10000);
    for (QRegularExpressionMatchIterator it = crowdLine.globalMatch(log); it.hasNext();) {
        const QString count = it.next().captured(1);
        ++crowdLines;
        turnedAway += count == QLatin1String("one") ? 1 : count.toInt();
    }
    QVERIFY2(crowdLines <= 3, qPrintable(QString::number(crowdLines)));
    QVERIFY2(turnedAway >= 150, qPrintable(QString::number(turnedAway)));
    crowd.clear();
    QTRY_VERIFY_WITH_TIMEOUT(logSays(QString())
                                 && log.count(QStringLiteral("single instance: message not finished in time, dropped"))
                                        == SingleApplication::maxPeers,
                             10000);
    silent.clear();

    QCOMPARE(wmState(window), QStringLiteral("Iconic"));
    QCOMPARE(first.state(), QProcess::Running);

    std::unique_ptr<QLocalSocket> show = send("show");
    QVERIFY(show);
    show->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(wmState(window), QStringLiteral("Normal"), 10000);
    stop(first);
}

// The lock is held, but nothing that answers is behind it (an instance that
// hangs, or a socket kept busy): the second start must not end as if its
// window had come forward.
void TestSingleInstance::unansweredSecondStartFails_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("no socket beside the lock") << false;
    QTest::newRow("a socket that never answers") << true;
}

void TestSingleInstance::unansweredSecondStartFails()
{
    QFETCH(bool, listening);
    User user;
    QLockFile holder(user.lockPath());
    QVERIFY(holder.tryLock());
    QLocalServer silentServer;
    if (listening)
        QVERIFY2(silentServer.listen(user.socketPath()), qPrintable(silentServer.errorString()));

    QProcess second;
    start(second, environment(user), QProcess::SeparateChannels);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("Zel: another instance is running but does not answer: ")), qPrintable(err));
}

void TestSingleInstance::lockFailureIsReported_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder in place of the lock") << "lock is a folder";
    QTest::newRow("runtime folder is a file") << "runtime is a file";
    QTest::newRow("private temporary folder is a file") << "private is a file";
    QTest::newRow("private temporary folder of another user") << "private is foreign";
}

// A lock that cannot be taken for any reason but another instance is no
// second start: the client says so and fails.
void TestSingleInstance::lockFailureIsReported()
{
    QFETCH(QString, fault);
    User user;
    QTemporaryDir temp;
    QProcessEnvironment env = environment(user);
    const QString privateFolder = temp.filePath(QStringLiteral("zel-%1").arg(::geteuid()));
    QString named;
    if (fault == QLatin1String("lock is a folder")) {
        QVERIFY(QDir().mkdir(user.lockPath()));
        named = user.lockPath();
    } else if (fault == QLatin1String("runtime is a file")) {
        QFile file(user.runtime.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), file.fileName());
        named = file.fileName() + QStringLiteral("/zelLock");
    } else {
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        named = privateFolder;
        if (fault == QLatin1String("private is a file")) {
            QFile file(privateFolder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            if (::geteuid() != 0)
                QSKIP("only root can hand a folder to another user");
            QVERIFY(QDir().mkdir(privateFolder));
            QVERIFY(::chown(QFile::encodeName(privateFolder).constData(), 65534, 65534) == 0);
        }
    }

    QProcess client;
    start(client, env, QProcess::SeparateChannels);
    QVERIFY(client.waitForFinished(15000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
    const QString error = QString::fromUtf8(client.readAllStandardError());
    const QStringList lines = error.split(QLatin1Char('\n')).filter(QStringLiteral("Zel: "));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(named), qPrintable(error));
    // Nothing was put in place of what was there.
    if (fault == QLatin1String("lock is a folder"))
        QVERIFY(QFileInfo(user.lockPath()).isDir());
}

void TestSingleInstance::staleLockIsTakenOver()
{
    User user;
    QProcess crashed;
    start(crashed, environment(user));
    QVERIFY(waitForLockHolder(user.lockPath(), crashed.processId()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(user.socketPath()), 5000);
    ::kill(static_cast<pid_t>(crashed.processId()), SIGKILL);
    QVERIFY(crashed.waitForFinished());
    QVERIFY(QFileInfo::exists(user.lockPath()));
    QVERIFY(QFileInfo::exists(user.socketPath()));

    QProcess next;
    start(next, environment(user));
    QVERIFY(waitForLockHolder(user.lockPath(), next.processId()));
    QCOMPARE(next.state(), QProcess::Running);
    // The crashed instance's socket was replaced: a later start reaches this
    // one. The lock is written just before the socket is renewed, so the
    // stale socket may still refuse for a moment.
    auto reachable = [&user] {
        QLocalSocket socket;
        socket.connectToServer(user.socketPath());
        return socket.waitForConnected(1000);
    };
    QTRY_VERIFY_WITH_TIMEOUT(reachable(), 5000);
    stop(next);
}

// Two accounts on one machine, both without XDG_RUNTIME_DIR, so both fall
// back to the temporary folder they share: each gets its own lock.
void TestSingleInstance::usersDoNotBlockEachOther()
{
    if (::geteuid() != 0)
        QSKIP("needs root to start the second account's client (setpriv)");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    QVERIFY2(!setpriv.isEmpty(), "setpriv not found (util-linux)");

    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // A shared temporary folder like /tmp: everyone writes, the sticky bit keeps owners apart.
    const QString shared = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    const QString nobodyHome = dir.filePath(QStringLiteral("nobody"));
    QVERIFY(QDir().mkdir(nobodyHome));
    QVERIFY(::chown(QFile::encodeName(nobodyHome).constData(), 65534, 65534) == 0);

    User root;
    QProcessEnvironment rootEnv = environment(root);
    rootEnv.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    rootEnv.insert(QStringLiteral("TMPDIR"), shared);
    QProcessEnvironment nobodyEnv = rootEnv;
    nobodyEnv.insert(QStringLiteral("HOME"), nobodyHome);

    QProcess a;
    start(a, rootEnv);
    const QString rootLock = shared + QStringLiteral("/zel-0/zelLock");
    QVERIFY(waitForLockHolder(rootLock, a.processId()));
    // The fallback folder is the user's alone, and so is the socket in it.
    QCOMPARE(QFileInfo(shared + QStringLiteral("/zel-0")).permissions() & 0x0077, QFileDevice::Permissions());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(rootLock + QStringLiteral(".socket")), 5000);

    QProcess b;
    start(b, nobodyEnv, QProcess::ForwardedErrorChannel, setpriv,
          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
           QStringLiteral("--"), QStringLiteral(ZEL_CLIENT)});
    const QString nobodyLock = shared + QStringLiteral("/zel-65534/zelLock");
    QVERIFY(waitForLockHolder(nobodyLock, b.processId()));
    QCOMPARE(QFileInfo(nobodyLock).ownerId(), 65534u);
    QTest::qWait(300);
    QCOMPARE(a.state(), QProcess::Running);
    QCOMPARE(b.state(), QProcess::Running);
    stop(a);
    stop(b);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
