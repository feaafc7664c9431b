/*
 * Builds a throw-away Wine prefix in a temporary folder, runs Windows programs in it and takes it
 * down again. Each Wine process gets what environment() returns at its start, so a variable set
 * later reaches only later processes. prepare() brings the server up, then makes the prefix by a
 * first run; the user folders can be found only after that. The destructor ends the shell window,
 * the server and the drive links before the temporary folder goes.
 */
#include "wineprefix.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QMultiMap>

namespace {

// Three minutes, for a whole run() and for each single wait for the shell window's output.
constexpr int runTimeoutMs = 180000;

} // namespace

WinePrefix::WinePrefix()
{
    if (m_dir.isValid())
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
}

WinePrefix::~WinePrefix()
{
    // The helper is a process of the prefix and would keep its server alive, so it ends first.
    stopShellWindow();
    if (!m_dir.isValid())
        return;
    // Wait for the prefix's server to end; one that lingers is told to stop.
    QProcess server;
    server.setProcessEnvironment(environment());
    server.start(QStringLiteral(ZEL_WINESERVER), {QStringLiteral("-w")});
    // A server kept by -p would not end by itself, so the wait is skipped, the waiting process
    // killed and -k sent; otherwise -k follows only after 60 seconds.
    if (m_persistentServer || !server.waitForFinished(60000)) {
        server.kill();
        server.waitForFinished();
        QProcess stop;
        stop.setProcessEnvironment(environment());
        stop.start(QStringLiteral(ZEL_WINESERVER), {QStringLiteral("-k")});
        stop.waitForFinished(30000);
    }
    // The drive links point into the whole file system: take them away
    // before the folder is removed, whatever removal does with links.
    QDir devices(m_dir.path() + QStringLiteral("/prefix/dosdevices"));
    // QDir::System adds dangling links and links to devices, which the other filters leave out.
    const QStringList links = devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &link : links)
        QFile::remove(devices.filePath(link));
}

bool WinePrefix::isValid() const
{
    return m_dir.isValid();
}

QString WinePrefix::prepare(bool display)
{
    if (!isValid())
        return QStringLiteral("no temporary folder for the prefix");
    if (display) {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return QStringLiteral("no display: run under tests/with-display");
        setDisplay(true);
    }
    setVariable(QStringLiteral("ZEL_STANDIN_RECORD"), windowsPath(recordPath()));
    if (!keepServer())
        return QStringLiteral("wineserver did not stay up");
    const int status = run(QStringLiteral("C:\\windows\\system32\\hostname.exe"), {});
    if (status != 0)
        return QStringLiteral("the first run in the prefix ended with %1").arg(status);
    if (userFolder(QString()).isEmpty())
        return QStringLiteral("the prefix has no user folder");
    return QString();
}

QString WinePrefix::recordPath() const
{
    return m_dir.path() + QStringLiteral("/record.txt");
}

QString WinePrefix::installFolder() const
{
    return userFolder(QStringLiteral("AppData/Local/Zel_Live_Client"));
}

QString WinePrefix::path() const
{
    return m_dir.path();
}

QProcessEnvironment WinePrefix::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), m_dir.path() + QStringLiteral("/prefix"));
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko download prompts while the prefix is made.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), m_dir.path() + QStringLiteral("/home"));
    if (!m_display)
        env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Applied last, so a variable set by a test replaces the values above, and can even bring back
    // a removed one.
    env.insert(m_variables);
    return env;
}

bool WinePrefix::keepServer()
{
    QDir().mkpath(m_dir.path() + QStringLiteral("/prefix"));
    QProcess server;
    server.setProcessEnvironment(environment());
    server.start(QStringLiteral(ZEL_WINESERVER), {QStringLiteral("-p")});
    // wineserver -p goes to the background, so the end of the started process with status 0 means
    // the server is up.
    if (!server.waitForFinished(60000) || server.exitCode() != 0) {
        qDebug() << "wineserver -p:" << server.readAllStandardError();
        return false;
    }
    m_persistentServer = true;
    return true;
}

QString WinePrefix::windowsPath(const QString &path)
{
    // /tmp/a b becomes Z:\tmp\a b. The path has to be absolute: without the leading slash the
    // result would be relative to the drive's current folder.
    return QStringLiteral("Z:") + QDir::toNativeSeparators(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString WinePrefix::userFolder(const QString &relative) const
{
    QDir users(m_dir.path() + QStringLiteral("/prefix/drive_c/users"));
    const QStringList names = users.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Takes the first folder by name that is not Public; the prefix is expected to hold a single
    // user.
    for (const QString &name : names) {
        if (name != QLatin1String("Public"))
            return users.filePath(name) + QLatin1Char('/') + relative;
    }
    return QString();
}

std::unique_ptr<QProcess> WinePrefix::start(const QString &program, const QStringList &arguments,
                                            const QString &workingFolder)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setWorkingDirectory(workingFolder.isEmpty() ? m_dir.path() : workingFolder);
    // Does not wait for the start to succeed. The caller owns the process, and destroying it while
    // it runs kills it.
    process->start(QStringLiteral(ZEL_WINE), QStringList{program} + arguments);
    return process;
}

bool WinePrefix::waitForIdle(int timeoutMs)
{
    // With a kept server, "wineserver -w" would wait for it too; the
    // processes of the prefix show as their Unix children of the server.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QProcess list;
        list.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), QStringLiteral("-a"), QStringLiteral("\\.exe")});
        list.waitForFinished(10000);
        const QString prefix = m_dir.path() + QStringLiteral("/prefix");
        bool busy = false;
        const QStringList pids = QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : pids) {
            const QString pid = line.section(QLatin1Char(' '), 0, 0);
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            // A process that ended meanwhile or belongs to another user cannot be read and is
            // passed over.
            if (!environ.open(QIODevice::ReadOnly))
                continue;
            const QByteArray variables = environ.readAll();
            // The entries in environ end with a zero byte; including it keeps /tmp/x/prefix from
            // matching /tmp/x/prefix2. The names below are Wine's background processes and the
            // shell-window helper, which may stay while the prefix counts as idle.
            if (variables.contains(QByteArray("WINEPREFIX=") + prefix.toLocal8Bit() + '\0')
                && !line.contains(QLatin1String("services.exe")) && !line.contains(QLatin1String("winedevice.exe"))
                && !line.contains(QLatin1String("explorer.exe")) && !line.contains(QLatin1String("plugplay.exe"))
                && !line.contains(QLatin1String("svchost.exe")) && !line.contains(QLatin1String("rpcss.exe"))
                && !line.contains(QLatin1String("shellwindow.exe"))) {
                busy = true;
                break;
            }
        }
        if (!busy)
            return true;
        QThread::msleep(200);
    }
    return false;
}

int WinePrefix::run(const QString &program, const QStringList &arguments, QByteArray *output,
                    const QString &workingFolder)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(workingFolder.isEmpty() ? m_dir.path() : workingFolder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(ZEL_WINE), QStringList{program} + arguments);
    // Also false when wine could not be started; the caller's output is left untouched then.
    if (!process.waitForFinished(runTimeoutMs)) {
        qDebug() << "wine run did not end:" << program << process.errorString();
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qDebug().noquote() << "wine stderr:" << QString::fromUtf8(errors).trimmed();
    // A crash gives -1 too, though output has already been filled.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

bool WinePrefix::startShellWindow()
{
    stopShellWindow();
    m_shellWindow = std::make_unique<QProcess>();
    m_shellWindow->setProcessEnvironment(environment());
    m_shellWindow->setWorkingDirectory(m_dir.path());
    m_shellWindow->start(QStringLiteral(ZEL_WINE), {QStringLiteral(ZEL_SHELLWINDOW_EXE)});
    QByteArray said;
    // The line can arrive in pieces, so reading goes on until a line break, the helper's end or a
    // wait without output for the full time.
    while (!said.contains('\n') && m_shellWindow->waitForReadyRead(runTimeoutMs))
        said += m_shellWindow->readAllStandardOutput();
    if (said.trimmed() != "ready") {
        qDebug() << "shell window helper said" << said << m_shellWindow->readAllStandardError();
        stopShellWindow();
        return false;
    }
    return true;
}

void WinePrefix::stopShellWindow()
{
    if (!m_shellWindow)
        return;
    // The helper ends when its input closes.
    m_shellWindow->closeWriteChannel();
    if (!m_shellWindow->waitForFinished(30000)) {
        m_shellWindow->kill();
        m_shellWindow->waitForFinished();
    }
    m_shellWindow.reset();
}

QMultiMap<QString, QString> parseReport(const QByteArray &output)
{
    QMultiMap<QString, QString> report;
    const QList<QByteArray> lines = output.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int equals = line.indexOf('=');
        // Splits at the first equals sign, so a=b=c gives the key a and the value b=c. Lines
        // without one (-1) or with an empty key (0) are dropped, as is the empty piece after the
        // last line break.
        if (equals > 0)
            report.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return report;
}

QStringList pageTexts(const QString &page)
{
    // Empty parts stay, so positions hold: "A | | B" gives A, an empty text and B, and an empty
    // page gives one empty text.
    QStringList texts = page.split(QLatin1Char('|'));
    for (QString &text : texts)
        text = text.trimmed();
    return texts;
}
