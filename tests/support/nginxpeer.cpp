/*
 * Runs an nginx process in a throw-away prefix folder and reads back its logs. start() makes the
 * folder, picks a port, writes the configuration, launches nginx and polls the port, and it
 * repeats all of this when nginx found the port taken. The setters only store text and paths,
 * which writeConfig() turns into nginx.conf, so a change takes effect at the next start(). stop()
 * drops the process but keeps the folder, so the logs stay readable until the next start() or
 * destruction.
 */
#include "nginxpeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

#include "testca.h"

namespace {

const char nginxBinary[] = "/usr/sbin/nginx";

// Binding to port 0 makes the system choose a free port. The probe closes on return, so the number
// is free but not reserved; 0 means failure.
quint16 pickFreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

} // namespace

NginxPeer::NginxPeer() = default;

NginxPeer::~NginxPeer()
{
    stop();
}

void NginxPeer::addLocations(const QString &text)
{
    m_locations += text;
    m_locations += QLatin1Char('\n');
}

// Copies the paths, not the files: ca needs a successful create() first, and its folder has to
// outlive the start of nginx.
void NginxPeer::setTls(const TestCa &ca)
{
    m_tls = true;
    m_certificatePath = ca.serverCertificatePath();
    m_keyPath = ca.serverKeyPath();
}

QString NginxPeer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

QString NginxPeer::url(const QString &path) const
{
    return origin() + path;
}

QString NginxPeer::prefixPath() const
{
    return m_prefix ? m_prefix->path() : QString();
}

QString NginxPeer::errorLog() const
{
    QFile log(prefixPath() + QStringLiteral("/logs/error.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(log.readAll());
}

QList<NginxPeer::Transfer> NginxPeer::transfers() const
{
    QList<Transfer> entries;
    QFile log(prefixPath() + QStringLiteral("/logs/transfers.log"));
    if (!log.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // Six fields, as in the log_format of writeConfig(); the empty piece after the last
        // newline has one field and is skipped. "GET|/a|bytes=0-9|206|310|-" gives status 206,
        // bytesSent 310 and an empty acceptEncoding.
        const QList<QByteArray> fields = line.split('|');
        if (fields.size() != 6)
            continue;
        Transfer entry;
        entry.method = fields.at(0);
        entry.path = QString::fromUtf8(fields.at(1));
        // nginx writes "-" for a missing header.
        if (fields.at(2) != "-")
            entry.range = fields.at(2);
        entry.status = fields.at(3).toInt();
        entry.bytesSent = fields.at(4).toLongLong();
        if (fields.at(5) != "-")
            entry.acceptEncoding = fields.at(5);
        entries.append(entry);
    }
    return entries;
}

bool NginxPeer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool NginxPeer::writeConfig(QString *error)
{
    const QString prefix = m_prefix->path();
    for (const char *sub : {"logs", "temp", "html"}) {
        if (!QDir(prefix).mkpath(QString::fromLatin1(sub))) {
            if (error)
                *error = QStringLiteral("cannot create %1/%2").arg(prefix, QLatin1String(sub));
            return false;
        }
    }
    // Made absolute because nginx resolves a relative root against its prefix, not the test's
    // working directory.
    const QString root = m_documentRoot.isEmpty() ? prefix + QStringLiteral("/html")
                                                  : QDir(m_documentRoot).absolutePath();

    QString conf;
    conf += QStringLiteral("daemon off;\nmaster_process on;\nworker_processes 1;\n");
    // Workers would drop to "nobody" and lose access to 0700 temporary folders.
    if (::geteuid() == 0)
        conf += QStringLiteral("user root root;\n");
    conf += QStringLiteral("pid %1/nginx.pid;\n").arg(prefix);
    conf += QStringLiteral("error_log %1/logs/error.log info;\n").arg(prefix);
    conf += QStringLiteral("events { worker_connections 256; }\n");
    conf += QStringLiteral("http {\n");
    conf += QStringLiteral("    access_log %1/logs/access.log;\n").arg(prefix);
    // What each request cost, with its range: one line per request.
    conf += QStringLiteral("    log_format transfers '$request_method|$uri|$http_range|$status|$bytes_sent|$http_accept_encoding';\n");
    conf += QStringLiteral("    access_log %1/logs/transfers.log transfers;\n").arg(prefix);
    // The temp paths built into nginx may not be writable for this user. For "proxy" the line sets
    // proxy_temp_path to temp/proxy in the prefix: nginx creates that last folder itself, its
    // parent comes from the mkpath above.
    for (const char *temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf += QStringLiteral("    %1_temp_path %2/temp/%1;\n")
                    .arg(QLatin1String(temp), prefix);
    }
    conf += QStringLiteral(
        "    types {\n"
        "        text/html html htm;\n"
        "        text/plain txt;\n"
        "        application/json json;\n"
        "        application/octet-stream exe bin;\n"
        "    }\n"
        "    default_type application/octet-stream;\n"
        "    keepalive_timeout 30s;\n");
    conf += QStringLiteral("    server {\n");
    conf += QStringLiteral("        listen 127.0.0.1:%1%2;\n")
                .arg(m_port)
                .arg(m_tls ? QStringLiteral(" ssl") : QString());
    conf += QStringLiteral("        server_name localhost 127.0.0.1;\n");
    if (m_tls) {
        conf += QStringLiteral("        ssl_certificate %1;\n").arg(m_certificatePath);
        conf += QStringLiteral("        ssl_certificate_key %1;\n").arg(m_keyPath);
    }
    conf += QStringLiteral("        root %1;\n").arg(root);
    // Added as they are, inside the server block and beside the root, which a location inherits
    // unless it sets its own.
    conf += m_locations;
    conf += QStringLiteral("    }\n}\n");

    QFile file(prefix + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(conf.toUtf8()) < 0) {
        if (error)
            *error = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    return true;
}

// Tries to connect for up to 15 seconds. It gives up early once nginx has exited, as it does on a
// configuration error, and reports both stderr and the error log, so m_process and m_prefix must
// still exist.
bool NginxPeer::waitUntilAnswering(QString *error)
{
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            break;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return true;
        }
        // Doubles as the pause between attempts and as the moment QProcess notices an exit, since
        // no event loop runs here.
        m_process->waitForFinished(100);
    }
    if (error) {
        *error = QStringLiteral("nginx did not answer on port %1: %2%3")
                     .arg(m_port)
                     .arg(QString::fromLocal8Bit(m_process->readAllStandardError()),
                          errorLog());
    }
    return false;
}

bool NginxPeer::start(QString *error)
{
    stop();
    if (m_tls && (m_certificatePath.isEmpty() || m_keyPath.isEmpty())) {
        if (error)
            *error = QStringLiteral("TLS asked for, but the CA has no server certificate");
        return false;
    }
    // Another process may take the probed port before nginx binds it: retry.
    QString lastError;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt uses a new folder and port; replacing m_prefix deletes the previous folder
        // with its logs.
        m_prefix = std::make_unique<QTemporaryDir>();
        if (!m_prefix->isValid()) {
            lastError = QStringLiteral("cannot create nginx's prefix folder");
            break;
        }
        m_port = pickFreePort();
        if (m_port == 0) {
            lastError = QStringLiteral("no free port on 127.0.0.1");
            break;
        }
        if (!writeConfig(&lastError))
            break;

        const QString prefix = m_prefix->path();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // The -e option sends messages from before the configuration is read to the same log;
        // otherwise nginx opens its built-in log path first.
        m_process->start(QString::fromLatin1(nginxBinary),
                         {QStringLiteral("-p"), prefix + QLatin1Char('/'),
                          QStringLiteral("-c"), prefix + QStringLiteral("/nginx.conf"),
                          QStringLiteral("-e"), prefix + QStringLiteral("/logs/error.log")});
        if (!m_process->waitForStarted(10000)) {
            lastError = QStringLiteral("cannot start %1: %2")
                            .arg(QLatin1String(nginxBinary), m_process->errorString());
            m_process.reset();
            break;
        }
        if (waitUntilAnswering(&lastError))
            return true;
        // Only a taken port is worth another attempt: a bad configuration would fail the same way
        // five times.
        const bool portTaken = errorLog().contains(QLatin1String("Address already in use"));
        stop();
        if (!portTaken)
            break;
    }
    if (error)
        *error = lastError;
    return false;
}

// Does nothing without a process, so start() and the destructor can call it at any time. After
// SIGTERM nginx gets 10 seconds before it is killed.
void NginxPeer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // SIGTERM: the master stops its workers and removes its pid file.
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}
