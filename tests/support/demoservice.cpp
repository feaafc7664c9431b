/*
 * Runs the demo service script for tests and reads the access logs in its state folder.
 * runSelfUnderDemoService starts the service, runs the same program again with the printed origins
 * and the state folder in its environment, and stops the service once that child has ended. Inside
 * the child, currentStateDir gives the folder that the log functions need.
 */
#include "demoservice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *const stateVariable = "ZEL_DEMO_STATE";

QString script()
{
    return QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/demo-service");
}

} // namespace

DemoService::DemoService()
    : m_running(false)
{
}

DemoService::~DemoService()
{
    stop();
}

bool DemoService::start(const QString &stateDir)
{
    m_stateDir = stateDir;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(script(), {QStringLiteral("start"), stateDir});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning() << "demo service did not start" << process.errorString();
        return false;
    }
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Cut at the first equals sign, so a value may contain more of them; lines without the
        // ZEL_ prefix are passed over.
        const int eq = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1String("ZEL_")) && eq > 0)
            m_origins.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    // Set before the origins are checked: when one is missing, start returns false but stop still
    // ends the service.
    m_running = true;
    return m_origins.contains(QStringLiteral("ZEL_WEB_ORIGIN"))
        && m_origins.contains(QStringLiteral("ZEL_WEB_ORIGIN_TEST"));
}

// Runs the script's stop at most once for a start, so the destructor may follow an explicit stop.
void DemoService::stop()
{
    if (!m_running)
        return;
    m_running = false;
    QProcess::execute(script(), {QStringLiteral("stop"), m_stateDir});
}

QString DemoService::currentStateDir()
{
    return qEnvironmentVariable(stateVariable);
}

QString DemoService::accessLog(const QString &stateDir, const QString &site)
{
    QFile file(stateDir + QLatin1String("/logs/") + site + QLatin1String(".access.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList DemoService::logLines(const QString &stateDir, const QString &site, const QStringList &needles)
{
    QStringList found;
    const QStringList lines = accessLog(stateDir, site).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Splitting leaves an empty piece after the last newline, which would otherwise match an
        // empty list of needles.
        bool all = !line.isEmpty();
        for (const QString &needle : needles)
            all = all && line.contains(needle);
        if (all)
            found << line;
    }
    return found;
}

QString DemoService::waitForLogLine(const QString &stateDir, const QString &site,
                                    const QStringList &needles, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Looks at least once, even with a timeout of 0, and returns the first match in the log; an
    // empty string means the time ran out.
    do {
        const QStringList lines = logLines(stateDir, site, needles);
        if (!lines.isEmpty())
            return lines.first();
        QTest::qWait(50);
    } while (timer.elapsed() < timeoutMs);
    return QString();
}

int runSelfUnderDemoService(int argc, char **argv)
{
    // The variable is set for the child below, so finding it means this process is that child and
    // must not start another.
    if (!qEnvironmentVariableIsEmpty(stateVariable))
        return -1;
    QCoreApplication app(argc, argv);

    QTemporaryDir state;
    // Declared after the state folder and so destroyed before it: the service is stopped while its
    // folder still exists.
    DemoService service;
    if (!state.isValid() || !service.start(state.path()))
        return 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList keys = service.origins().keys();
    for (const QString &key : keys)
        env.insert(key, service.origins().value(key));
    env.insert(QString::fromLatin1(stateVariable), state.path());

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QString::fromLocal8Bit(argv[0]), arguments);
    if (!child.waitForStarted())
        return 1;
    child.waitForFinished(-1);
    service.stop();
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}
