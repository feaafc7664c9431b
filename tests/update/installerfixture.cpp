#include "installerfixture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>

#include "demoservice.h"
#include "nginxpeer.h"

using namespace TestFiles;

namespace InstallerFixture {

QByteArray payload(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed;
    for (int i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, and the byte is taken from the top of the state
        // because the low bits of such a generator repeat in short cycles. Seed 7 gives 7 *
        // 1664525 + 1013904223 = 1025555898, whose top byte is 61.
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

qint64 rangeStart(const FaultServer::Request &request)
{
    const QByteArray range = request.header("Range");
    if (!range.startsWith("bytes=") || !range.endsWith('-'))
        return -1;
    bool ok = false;
    // Seven characters are not digits: "bytes=" and the closing '-'. "bytes=1000-" has 11, so 4
    // are taken from index 6. "bytes=-" leaves an empty number, which fails to parse and gives -1.
    const qint64 first = range.mid(6, range.size() - 7).toLongLong(&ok);
    return ok ? first : -1;
}

FaultServer::Reply rangeReply(const FaultServer::Request &request, const QByteArray &body,
                              qint64 cutAfter, AfterCut afterCut)
{
    FaultServer::Reply reply;
    const qint64 first = rangeStart(request);
    const QList<FaultServer::Header> type{{"Content-Type", "application/octet-stream"}};
    if (first < 0) {
        reply.bytes = FaultServer::response(200, "OK", type, body);
    } else if (first >= body.size()) {
        reply.bytes = FaultServer::response(416, "Range Not Satisfiable",
                                            {{"Content-Range", "bytes */" + QByteArray::number(body.size())}},
                                            QByteArray());
    } else {
        QList<FaultServer::Header> headers = type;
        headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-'
                                             + QByteArray::number(body.size() - 1) + '/'
                                             + QByteArray::number(body.size())});
        const QByteArray part = body.mid(int(first));
        reply.bytes = FaultServer::response(206, "Partial Content", headers, part);
        if (cutAfter >= 0) {
            // cutAfter counts body bytes, but the reply is cut by its total size, so the length of
            // the status line and headers is added. Content-Length still states the full part,
            // which lets the client notice the cut.
            const qint64 keep = reply.bytes.size() - part.size() + cutAfter;
            if (afterCut == AfterCut::Hold) {
                reply.bytes.truncate(int(keep));
                reply.keepOpen = true;
            } else {
                reply.cutAfter = keep;
            }
        }
    }
    return reply;
}

int nginxRequests(const NginxPeer &nginx, const QString &path, RequestKind kind)
{
    int count = 0;
    for (const NginxPeer::Transfer &entry : nginx.transfers()) {
        if (entry.method != "GET" || entry.path != path)
            continue;
        const bool transfer = entry.range.startsWith("bytes=") && entry.range.endsWith('-');
        if (transfer == (kind == RequestKind::Transfer))
            ++count;
    }
    return count;
}

ShortRetryClock::ShortRetryClock(QTimer *retryTimer, QObject *parent)
    : QObject(parent)
    , m_retryTimer(retryTimer)
{
    m_poll.setInterval(2);
    connect(&m_poll, &QTimer::timeout, this, &ShortRetryClock::poll);
    m_poll.start();
}

void ShortRetryClock::poll()
{
    if (!m_retryTimer || !m_retryTimer->isActive())
        return;
    m_armed = true;
    // A timer with 5 ms or less to go is left alone: this poll comes every 2 ms, and restarting it
    // each time would push its timeout back for ever.
    if (m_retryTimer->remainingTime() > 5)
        m_retryTimer->start(5);
}

bool startSignedDemo(DemoService &service, const QString &state, const QString &signTool, const QString &secret)
{
    // These variables stay set in the test process after the return; the offer script started
    // below inherits them. An empty secret removes the variable, so a key from an earlier call
    // does not linger.
    qputenv("ZEL_UPDATE_SIGN", QFile::encodeName(signTool));
    if (secret.isEmpty())
        qunsetenv("ZEL_DEMO_UPDATE_SECRET");
    else
        qputenv("ZEL_DEMO_UPDATE_SECRET", QFile::encodeName(secret));
    if (!service.start(state))
        return false;
    return QProcess::execute(QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/update/offer"),
                             {state, QStringLiteral("silence")})
           == 0;
}

void stopClient(QProcess &client)
{
    if (client.state() == QProcess::NotRunning)
        return;
    client.terminate();
    if (!client.waitForFinished(10000)) {
        client.kill();
        client.waitForFinished(5000);
    }
}

bool RecordingDesktop::install() const
{
    const QString recorder = root + QStringLiteral("/record-package");
    // The record is written under a ".part" name and then renamed, so a test that waits for the
    // file to appear finds both lines in it.
    const QByteArray script = "#!/bin/sh\n"
                              "{ echo \"path: $1\"; echo \"md5: $(md5sum < \"$1\" | cut -d' ' -f1)\"; } > \""
                              + QFile::encodeName(record()) + ".part\" && mv \"" + QFile::encodeName(record())
                              + ".part\" \"" + QFile::encodeName(record()) + "\"\n";
    // Unquoted: xdg-open of Debian 12 does not take a quoted program.
    // Temporary folders have no blanks.
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Package recorder\nExec="
                             + QFile::encodeName(recorder) + " %f\nMimeType=application/vnd.debian.binary-package;\n";
    // The chain stops at the first step that fails. The runtime folder is open to its owner alone,
    // as XDG_RUNTIME_DIR has to be, and the recorder needs its execute bit set after writing.
    return QDir().mkpath(root + QStringLiteral("/data/applications")) && QDir().mkpath(root + QStringLiteral("/config"))
           && QDir().mkpath(root + QStringLiteral("/runtime"))
           && QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
           && writeFile(recorder, script)
           && QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
           && writeFile(root + QStringLiteral("/data/applications/zel-package-recorder.desktop"), entry)
           && writeFile(root + QStringLiteral("/config/mimeapps.list"),
                        "[Default Applications]\n"
                        "application/vnd.debian.binary-package=zel-package-recorder.desktop\n");
}

QProcessEnvironment RecordingDesktop::clientEnvironment(const QProcessEnvironment &origins, const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList keys = origins.keys();
    for (const QString &key : keys)
        env.insert(key, origins.value(key));
    // Set after the origins are copied in, so these values win over equal keys there.
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
    // A session of its own: the client's lock beside no other test's client.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    return env;
}

RecordingOpener::RecordingOpener(QObject *parent)
    : QObject(parent)
    , m_savedDataHome(qgetenv("XDG_DATA_HOME"))
{
    const QString applications = m_dataHome.path() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    // What xdg-mime tells the test packages (a shell script, random bytes,
    // a real package) and a folder.
    const QByteArray types = "application/vnd.debian.binary-package;application/x-shellscript;text/x-shellscript;"
                             "application/octet-stream;text/plain;inode/directory;";
    writeFile(applications + QStringLiteral("/zel-recording-opener.desktop"),
              "[Desktop Entry]\nType=Application\nName=Recording opener\nExec=/bin/true %f\nMimeType=" + types + "\n");
    QByteArray defaults = "[Default Applications]\n";
    for (const QByteArray &type : types.split(';'))
        if (!type.isEmpty())
            defaults += type + "=zel-recording-opener.desktop\n";
    writeFile(applications + QStringLiteral("/mimeapps.list"), defaults);
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    // Qt calls the handler by its name, so open() has to remain a slot.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

RecordingOpener::~RecordingOpener()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // An unset variable and an empty one are both saved as empty, and both end up unset here.
    if (m_savedDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_savedDataHome);
}

void RecordingOpener::open(const QUrl &url)
{
    paths << url.toLocalFile();
    // Read at the moment of the call, since the file may be changed or removed later.
    contents << readFile(url.toLocalFile());
}

} // namespace InstallerFixture
