#pragma once

#include <QApplication>
#include <QLockFile>
#include <QString>

class QLocalServer;

// The application object; at construction it tries the single-instance lock.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv, const QString &lockFilePath);
    ~SingleApplication() override;

    bool isRunning() const;
    bool sendMessage(const QString &message);

signals:
    void messageAvailable(QString message);

public slots:
    void receiveMessage();

private:
    bool m_isRunning = false;
    QString m_serverName;
    QLockFile m_lockFile;
    QLocalServer *m_localServer = nullptr;
};

// The lock-file path: per user, so one account's client never blocks another's.
QString singleInstanceLockPath();
