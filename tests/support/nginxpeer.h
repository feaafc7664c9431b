#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TestCa;

// Debian's nginx (/usr/sbin/nginx) on 127.0.0.1 and a free port, with a
// generated configuration in a temporary prefix folder (pid file, logs and
// temp paths all inside it). Runs as the current user; as root the workers
// stay root so that they can read the test's temporary files. Stopped by
// stop() or the destructor.
//
//     NginxPeer nginx;
//     nginx.setDocumentRoot(dir.path());           // optional: static files,
//                                                  // with lengths and ranges
//     nginx.addLocations(R"(location = /api {
//         default_type application/json;
//         return 200 '{"stat":1}';
//     })");
//     nginx.setTls(ca);                             // optional: HTTPS with a TestCa
//     QVERIFY2(nginx.start(&error), qPrintable(error));
//     helper.get(nginx.url("/api"), 5000);          // "https://127.0.0.1:<port>/api"
//
// start() returns once the port accepts connections. Configure before start().
class NginxPeer
{
public:
    NginxPeer();
    ~NginxPeer();

    NginxPeer(const NginxPeer &) = delete;
    NginxPeer &operator=(const NginxPeer &) = delete;

    void setDocumentRoot(const QString &path) { m_documentRoot = path; }
    // Extra text inside the server block, usually `location` blocks.
    void addLocations(const QString &text);
    void setTls(const TestCa &ca);

    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    QString origin() const;
    QString url(const QString &path) const;
    // The prefix folder (nginx.conf, logs/, temp/) and the error log's text.
    QString prefixPath() const;
    QString errorLog() const;

    // One request as nginx finished it: written when the request ends, so a
    // request cut by the client appears once nginx has noticed.
    struct Transfer
    {
        QByteArray method;
        QString path;
        QByteArray range; // the "Range" header; empty without one
        int status = 0;
        qint64 bytesSent = 0; // headers and body, as written to the socket
        QByteArray acceptEncoding; // the "Accept-Encoding" header; empty without one
    };
    QList<Transfer> transfers() const;

private:
    bool writeConfig(QString *error);
    bool waitUntilAnswering(QString *error);

    std::unique_ptr<QTemporaryDir> m_prefix;
    std::unique_ptr<QProcess> m_process;
    QString m_documentRoot;
    QString m_locations;
    QString m_certificatePath;
    QString m_keyPath;
    quint16 m_port = 0;
    bool m_tls = false;
};
