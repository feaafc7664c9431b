#include "singleapplication.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <string>

#include "chromelog.h"
#include "logthrottle.h"
#include "zel/platform/system.h"

namespace {

const char showMessage[] = "show";
// The running instance's answer once it holds a whole "show": without it a
// later start cannot tell a window that came forward from a crowded socket.
const char ackMessage[] = "ok";
void logCrowd(int count)
{
    if (count == 1)
        qCWarning(lcChrome) << "single instance: too many connections, one dropped";
    else
        qCWarning(lcChrome).noquote() << QStringLiteral("single instance: too many connections, %1 dropped").arg(count);
}

} // namespace

SingleApplication::SingleApplication(int &argc, char **argv, const QString &lockFilePath)
    : QApplication(argc, argv)
    , m_serverName(lockFilePath + QStringLiteral(".socket"))
    , m_lockFile(lockFilePath)
    , m_lockFilePath(lockFilePath)
    , m_crowdLog(std::make_unique<LogThrottle>(this, logCrowd))
{
    if (m_lockFile.tryLock(500)) {
        listen();
        return;
    }
    m_isRunning = true;
    m_lockError = m_lockFile.error();
    // A folder or a foreign file in the lock's place also reads as "held":
    // only a lock that names its holder is another instance.
    if (m_lockError == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        if (!m_lockFile.getLockInfo(&pid, &host, &application))
            m_lockError = QLockFile::UnknownError;
    }
}

SingleApplication::~SingleApplication()
{
    // The socket goes before the lock: once the lock is free, the next
    // instance may already listen under the same name.
    delete m_localServer;
    m_localServer = nullptr;
    if (m_lockFile.isLocked())
        m_lockFile.unlock();
    m_lockFile.removeStaleLockFile();
}

bool SingleApplication::isRunning() const
{
    return m_isRunning;
}

QString SingleApplication::lockFailure() const
{
    const QString path = QDir::toNativeSeparators(m_lockFilePath);
    switch (m_lockError) {
    case QLockFile::NoError:
    case QLockFile::LockFailedError:
        break;
    case QLockFile::PermissionError:
        return QStringLiteral("Zel: cannot take the single-instance lock %1: its folder cannot be written")
            .arg(path);
    case QLockFile::UnknownError:
        return QStringLiteral("Zel: cannot take the single-instance lock %1: it cannot be created "
                              "or read (is something else in its place?)")
            .arg(path);
    }
    return QString();
}

bool SingleApplication::sendMessage(const QString &message, QString *problem)
{
    if (!m_isRunning)
        return false;
    const QByteArray bytes = message.toUtf8();
    QElapsedTimer budget;
    budget.start();
    auto remaining = [&budget] { return int(qMax<qint64>(1, sendBudgetMs - budget.elapsed())); };
    QString reason;
    // Other peers may hold every place of the running instance for a moment,
    // so a turned-away try is repeated while the budget lasts.
    while (true) {
        if (exchangeOnce(m_serverName, bytes, remaining, &reason))
            return true;
        if (budget.elapsed() >= sendBudgetMs)
            break;
        QThread::msleep(50);
    }
    if (problem)
        *problem = reason;
    return false;
}

bool SingleApplication::exchangeOnce(const QString &serverName, const QByteArray &bytes,
                                     const std::function<int()> &remaining, QString *reason)
{
    const QByteArray ack(ackMessage);
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(remaining())) {
        *reason = socket.errorString();
        return false;
    }
    if (socket.write(bytes) != bytes.size() || !socket.waitForBytesWritten(remaining())) {
        *reason = socket.errorString();
        return false;
    }
    while (socket.bytesAvailable() < ack.size() && socket.waitForReadyRead(remaining())) {
    }
    if (socket.read(ack.size()) == ack) {
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(remaining());
        return true;
    }
    *reason = socket.state() == QLocalSocket::ConnectedState ? QStringLiteral("no answer in time")
                                                             : QStringLiteral("the connection was dropped");
    return false;
}

bool SingleApplication::showRunningInstance(const QString &lockFilePath)
{
    // One try, before any application object exists: a running instance
    // answers within its event loop's next turns, and nobody listening is
    // known at once. Anything less than the acknowledgement leaves the
    // decision to the lock.
    QElapsedTimer budget;
    budget.start();
    auto remaining = [&budget] { return int(qMax<qint64>(1, sendBudgetMs - budget.elapsed())); };
    QString reason;
    return exchangeOnce(lockFilePath + QStringLiteral(".socket"), QByteArray(showMessage), remaining, &reason);
}

void SingleApplication::listen()
{
    // This process holds the lock, so a socket left under the name belongs
    // to an instance that crashed.
    QLocalServer::removeServer(m_serverName);
    m_localServer = new QLocalServer(this);
    m_localServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_localServer, &QLocalServer::newConnection, this, &SingleApplication::receiveMessage);
    if (!m_localServer->listen(m_serverName))
        qCDebug(lcChrome) << "single instance: cannot listen on" << m_serverName << m_localServer->errorString();
}

// A message is all a peer sends before it closes its end. Peers are read as
// their bytes arrive rather than waited for, so a silent one never stalls the
// window; each is bounded in size and time, and so is their number.
void SingleApplication::receiveMessage()
{
    if (!m_localServer)
        return;
    while (QLocalSocket *socket = m_localServer->nextPendingConnection()) {
        if (m_peers >= maxPeers) {
            m_crowdLog->note();
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_peers;
        socket->setReadBufferSize(maxMessageBytes + 1);
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            qCDebug(lcChrome) << "single instance: message not finished in time, dropped";
            dropPeer(socket);
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readPeer(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { endPeer(socket); });
        timer->start(messageTimeoutMs);
    }
}

void SingleApplication::readPeer(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > maxMessageBytes) {
        qCWarning(lcChrome) << "single instance: message longer than" << maxMessageBytes << "bytes, dropped";
        dropPeer(socket);
        return;
    }
    // The message is still acted on only when the peer closes; the answer
    // tells a waiting sender that it was heard.
    if (socket->property("zelAcked").toBool() || socket->peek(maxMessageBytes + 1) != showMessage)
        return;
    socket->setProperty("zelAcked", true);
    socket->write(ackMessage);
    socket->flush();
}

void SingleApplication::endPeer(QLocalSocket *socket)
{
    const QByteArray bytes = socket->readAll();
    releasePeer(socket);
    if (bytes == showMessage) {
        emit messageAvailable(QString::fromUtf8(bytes));
        return;
    }
    qCWarning(lcChrome) << "single instance: unknown message dropped:" << bytes;
}

void SingleApplication::dropPeer(QLocalSocket *socket)
{
    releasePeer(socket);
    socket->abort();
}

void SingleApplication::releasePeer(QLocalSocket *socket)
{
    disconnect(socket, nullptr, this, nullptr);
    for (QTimer *timer : socket->findChildren<QTimer *>())
        timer->disconnect(this);
    --m_peers;
    socket->deleteLater();
}

QString singleInstanceLockPath(QString *problem)
{
    // The temporary folder is per user on Windows; /tmp is shared here, so
    // the per-user runtime folder comes first. Only there: on Windows the
    // variable means nothing (and Wine passes this machine's value on).
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!zel::platform::tempFolderIsPerUser() && !runtimeDir.isEmpty())
        return runtimeDir + QString::fromUtf8("/zelLock");
    std::wstring folder;
    std::string reason;
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (!zel::platform::privateTempFolder(temp.toStdWString(), folder, reason)) {
        if (problem)
            *problem = QString::fromStdString(reason);
        return QString();
    }
    return QString::fromStdWString(folder) + QString::fromUtf8("/zelLock");
}
