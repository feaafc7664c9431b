/*
 * Lets a program find out whether another instance already runs, by means of a lock file that the
 * constructor tries to take and the destructor gives back. isRunning() reports the result of that
 * one attempt and does not change later. The socket calls block their thread, for up to a second
 * at each wait.
 */
#include "singleapplication.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "zel/platform/system.h"

SingleApplication::SingleApplication(int &argc, char **argv, const QString &lockFilePath)
    : QApplication(argc, argv)
    , m_lockFile(lockFilePath)
{
    // Waits up to half a second, which gives an instance that is just closing time to release the
    // lock.
    if (!m_lockFile.tryLock(500))
        m_isRunning = true;
}

SingleApplication::~SingleApplication()
{
    // An instance that did not get the lock has none to release.
    if (m_lockFile.isLocked())
        m_lockFile.unlock();
    m_lockFile.removeStaleLockFile();
}

bool SingleApplication::isRunning() const
{
    return m_isRunning;
}

bool SingleApplication::sendMessage(const QString &message)
{
    if (!m_isRunning)
        return false;
    QLocalSocket socket(this);
    socket.connectToServer(m_serverName, QIODevice::WriteOnly);
    if (!socket.waitForConnected(1000)) {
        qDebug("%s", socket.errorString().toLocal8Bit().constData());
        return false;
    }
    socket.write(message.toUtf8());
    // write() may only buffer the bytes; they have to leave before the local socket object is
    // destroyed.
    if (!socket.waitForBytesWritten(1000)) {
        qDebug("%s", socket.errorString().toLocal8Bit().constData());
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

void SingleApplication::receiveMessage()
{
    if (!m_localServer)
        return;
    QLocalSocket *socket = m_localServer->nextPendingConnection();
    if (!socket)
        return;
    if (!socket->waitForReadyRead(1000)) {
        qDebug("%s", socket->errorString().toLocal8Bit().constData());
        return;
    }
    const QString message = QString::fromUtf8(socket->readAll());
    emit messageAvailable(message);
    socket->disconnectFromServer();
    socket->deleteLater();
}

QString singleInstanceLockPath()
{
    // The temporary folder is per user on Windows; /tmp is shared here, so
    // the per-user runtime folder comes first. Only there: on Windows the
    // variable means nothing (and Wine passes this machine's value on).
    const std::string suffix = zel::platform::perUserTempSuffix();
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An empty suffix skips the runtime folder even when the variable is set. Otherwise
    // "/run/user/1000" gives "/run/user/1000/zelLock".
    if (!suffix.empty() && !runtimeDir.isEmpty())
        return runtimeDir + QString::fromUtf8("/zelLock");
    // In a shared temporary folder the suffix alone keeps the accounts' lock files apart.
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation)
        + QString::fromUtf8("/zelLock")
        + QString::fromStdString(suffix);
}
