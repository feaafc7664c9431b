#pragma once

#include <functional>
#include <memory>

#include <QApplication>
#include <QLockFile>
#include <QString>

class LogThrottle;
class QLocalServer;
class QLocalSocket;

// The application object; at construction it tries the single-instance lock.
// The instance that holds it listens for messages from later starts on a
// local socket beside the lock; the only message acted on is "show".
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv, const QString &lockFilePath);
    ~SingleApplication() override;

    // True when the lock was not taken, for whatever reason.
    bool isRunning() const;
    // A line for the user when the lock failed for another reason than a
    // running instance; empty otherwise.
    QString lockFailure() const;

    // Sends the message to the running instance and waits for its
    // acknowledgement; false, with the reason in problem, when it cannot be
    // reached or does not answer in time.
    bool sendMessage(const QString &message, QString *problem = nullptr);

    // Asks an instance that listens beside the lock to show its window,
    // without an application object; true only when it acknowledged.
    static bool showRunningInstance(const QString &lockFilePath);

    // What a peer may send at most, and for how long a connection may stay.
    static constexpr int maxMessageBytes = 64;
    static constexpr int messageTimeoutMs = 1000;
    static constexpr int maxPeers = 8;
    // How long a later start keeps trying to be heard, all tries together.
    static constexpr int sendBudgetMs = 2000;

private:
    static bool exchangeOnce(const QString &serverName, const QByteArray &bytes,
                             const std::function<int()> &remaining, QString *reason);

signals:
    // Emitted for an accepted message only, that is with "show".
    void messageAvailable(QString message);

public slots:
    void receiveMessage();

private:
    void listen();
    void readPeer(QLocalSocket *socket);
    void endPeer(QLocalSocket *socket);
    void dropPeer(QLocalSocket *socket);
    void releasePeer(QLocalSocket *socket);

    bool m_isRunning = false;
    QString m_serverName;
    QLockFile m_lockFile;
    QLocalServer *m_localServer = nullptr;
    QString m_lockFilePath;
    QLockFile::LockError m_lockError = QLockFile::NoError;
    int m_peers = 0;
    // Turned-away peers: a flood of them must not become a flood of log.
    std::unique_ptr<LogThrottle> m_crowdLog;
};

// The lock-file path, per user so that one account's client never blocks
// another's: "zelLock" in XDG_RUNTIME_DIR, or in this user's private folder
// in the temporary folder when that is unset. Empty, with the reason in
// problem, when the private folder cannot be had.
QString singleInstanceLockPath(QString *problem = nullptr);
