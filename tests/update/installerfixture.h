#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "faultserver.h"
#include "filesizelimit.h"
#include "signedinstaller.h"
#include "testfiles.h"

class DemoService;
class NginxPeer;

// Payloads and answers shared by the update tests.
namespace InstallerFixture {

// Deterministic bytes that do not repeat in short cycles, so that a chunk
// written at the wrong offset changes the digest.
QByteArray payload(int size, quint32 seed = 7);
using UpdateOffer::md5Hex;

// A well-behaved answer for `body`: the whole file without "Range", the
// asked part (206 with "Content-Range") with one. A part answer stops after
// `cutAfter` bytes of its body (if >= 0): closed, or held open and silent.
enum class AfterCut { Close, Hold };
FaultServer::Reply rangeReply(const FaultServer::Request &request, const QByteArray &body,
                              qint64 cutAfter = -1, AfterCut afterCut = AfterCut::Close);

// The first byte asked for by a "bytes=N-" header; -1 without one.
qint64 rangeStart(const FaultServer::Request &request);

// The GET requests for `path` that nginx has logged: transfers (an open range,
// "bytes=N-") or length probes (anything else).
enum class RequestKind { Transfer, Probe };
int nginxRequests(const NginxPeer &nginx, const QString &path, RequestKind kind);

// A shortened clock for the dialog's automatic retry: whenever its timer is
// armed, it fires within a few milliseconds, so that a retry the logic
// schedules shows at once. Whether one is scheduled stays the dialog's call;
// armed() tells whether it ever was.
class ShortRetryClock : public QObject
{
public:
    explicit ShortRetryClock(QTimer *retryTimer, QObject *parent = nullptr);
    bool armed() const { return m_armed; }

private:
    void poll();

    QPointer<QTimer> m_retryTimer;
    QTimer m_poll;
    bool m_armed = false;
};

// Starts the demo service offering a "silence" update, its files signed by
// `signTool` with the secret key `secret`, or with a throw-away key when it
// is empty.
bool startSignedDemo(DemoService &service, const QString &state, const QString &signTool, const QString &secret);

// Ends a client started by a test: terminated, killed when it lingers.
void stopClient(QProcess &client);

// A desktop whose handler of Debian packages only records what it is given:
// xdg-open of its own kind ("X-Generic") finds it through the data and
// configuration folders under `root`, as it would find the software
// installer. The record holds the path ("path: ") and the digest ("md5: ")
// of the file as the handler met it.
struct RecordingDesktop
{
    QString root;
    QString record() const { return root + QStringLiteral("/record.txt"); }
    bool install() const;
    // This process's environment for a client on this desktop, with the
    // service's origins and `home`, the cache folder at its default there,
    // and a runtime folder of its own.
    QProcessEnvironment clientEnvironment(const QProcessEnvironment &origins, const QString &home) const;
};

// The desktop's handler of local files while it lives, as the software
// installer would be for a package: records every file it is asked to open,
// with the file's bytes at that moment. The desktop also names a program for
// them (a desktop entry in a data folder of its own), as the client asks
// before it hands a file over.
class RecordingOpener : public QObject
{
    Q_OBJECT

public:
    explicit RecordingOpener(QObject *parent = nullptr);
    ~RecordingOpener() override;

    QStringList paths;
    QList<QByteArray> contents;

private:
    QTemporaryDir m_dataHome;
    QByteArray m_savedDataHome;

public slots:
    void open(const QUrl &url);
};

} // namespace InstallerFixture
