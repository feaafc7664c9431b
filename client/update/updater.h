#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

// Asks the service once whether a newer client exists; the service decides,
// and an empty download URL in its answer means that nothing is offered.
class Updater : public QObject
{
    Q_OBJECT

public:
    explicit Updater(QObject *parent = nullptr);

    QString fileMd5() const { return m_fileMd5; }
    // "file_sig": the installer's signature, checked when a key is built in.
    QString fileSig() const { return m_fileSig; }
    QString updateUrl() const { return m_updateUrl; }
    QString updateType() const { return m_updateType; }
    QString installerName() const { return m_installerName; }

    // A version that can stand in a file name: letters, digits, ".", "-" and
    // "_", no "..", at most maxVersionLength characters, not empty.
    static constexpr int maxVersionLength = 64;
    // An offer is a few hundred bytes; an answer this large is not one.
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;
    static bool isPlainVersion(const QString &version);

    // Moves a download of `fileName` that an earlier client left in its
    // update folder `oldDir` into `newDir`, unless one is there already, and
    // removes `oldDir` and its parent when nothing else is left in them.
    // Outside Windows the Windows installers found there go too.
    static void adoptOldDownload(const QString &oldDir, const QString &newDir, const QString &fileName);

signals:
    void showUpdaterWidget(QString updateType, QStringList downloadUrl, QString downloadPath);
    void destructUpdateWidget();

private slots:
    void onGotServerRet(bool stat, QJsonValue json_value, QString err_msg);

private:

    QString m_fileMd5;
    QString m_updateUrl;
    QString m_updateType;
    QString m_installerName;
    QString m_fileSig;
};
