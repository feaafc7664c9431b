#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Real client processes racing for the per-user lock.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondInstanceEndsAtOnce();
    void staleLockIsTakenOver();
    void usersDoNotBlockEachOther();

private:
    struct User {
        QTemporaryDir home;
        QTemporaryDir runtime;
        QString lockPath() const { return runtime.filePath(QStringLiteral("zelLock")); }
    };

    static void start(QProcess &process, const User &user);
    static bool waitForLockHolder(const User &user, qint64 pid);
    static void stop(QProcess &process);
};

void TestSingleInstance::start(QProcess &process, const User &user)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), user.home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), user.runtime.path());
    // Nothing the client loads may leave the machine.
    env.insert(QStringLiteral("ZEL_WEB_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("ZEL_WEB_ORIGIN_TEST"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("ZEL_API_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("ZEL_API_ORIGIN_TEST"), QStringLiteral("http://127.0.0.1:9"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(ZEL_CLIENT), QStringList());
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

bool TestSingleInstance::waitForLockHolder(const User &user, qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QLockFile probe(user.lockPath());
        qint64 holder = 0;
        QString host, app;
        if (probe.getLockInfo(&holder, &host, &app) && holder == pid)
            return true;
        QTest::qWait(50);
    }
    return false;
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
    start(first, user);
    QVERIFY(waitForLockHolder(user, first.processId()));

    QProcess second;
    start(second, user);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The first instance keeps running and keeps its lock.
    QTest::qWait(300);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(waitForLockHolder(user, first.processId()));
    stop(first);
}

void TestSingleInstance::staleLockIsTakenOver()
{
    User user;
    QProcess crashed;
    start(crashed, user);
    QVERIFY(waitForLockHolder(user, crashed.processId()));
    ::kill(static_cast<pid_t>(crashed.processId()), SIGKILL);
    QVERIFY(crashed.waitForFinished());
    QVERIFY(QFileInfo::exists(user.lockPath()));

    QProcess next;
    start(next, user);
    QVERIFY(waitForLockHolder(user, next.processId()));
    QCOMPARE(next.state(), QProcess::Running);
    stop(next);
}

void TestSingleInstance::usersDoNotBlockEachOther()
{
    User alice;
    User bob;
    QProcess a;
    QProcess b;
    start(a, alice);
    QVERIFY(waitForLockHolder(alice, a.processId()));
    start(b, bob);
    QVERIFY(waitForLockHolder(bob, b.processId()));
    QTest::qWait(300);
    QCOMPARE(a.state(), QProcess::Running);
    QCOMPARE(b.state(), QProcess::Running);
    stop(a);
    stop(b);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
