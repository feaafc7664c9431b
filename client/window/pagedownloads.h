#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

class QWebEngineDownloadItem;
class QWebEngineProfile;
class PageDownloads;

// One file a page hands the student, on its way into the Downloads folder.
// The engine writes it under "<name>.part"; only a complete file takes its
// own name, so the folder holds a whole file or none.
class PageDownload : public QObject
{
    Q_OBJECT

public:
    enum class State { Running, Done, Failed, Cancelled };
    Q_ENUM(State)

    PageDownload(QWebEngineDownloadItem *item, const QString &folder, const QString &fileName,
                 PageDownloads *owner);
    ~PageDownload() override;

    State state() const { return m_state; }
    QString fileName() const { return m_fileName; }
    // The complete file; empty until it is.
    QString filePath() const;
    QString partPath() const;
    qint64 receivedBytes() const { return m_received; }
    // -1 while the server has not said.
    qint64 totalBytes() const { return m_total; }
    double bytesPerSecond() const { return m_speed; }
    // Why it failed, for the student; empty otherwise.
    QString failureText() const { return m_failureText; }

    void cancel();
    // The engine starts an interrupted download again (from where it broke,
    // when the server allows) with an item of its own.
    void adopt(QWebEngineDownloadItem *item);

signals:
    void changed();

private:
    bool roomForTheRest(qint64 *available);
    void releaseItems();
    void onProgress(qint64 received, qint64 total);
    void onFinished();
    void finishWhole();
    void fail(const QString &text);
    void removePart();

    QPointer<QWebEngineDownloadItem> m_item;
    // The items of the engine's earlier tries of this download.
    QVector<QPointer<QWebEngineDownloadItem>> m_earlierItems;
    PageDownloads *m_owner;
    QString m_folder;
    QString m_fileName;
    State m_state;
    qint64 m_received;
    qint64 m_total;
    double m_speed;
    QString m_failureText;
    QElapsedTimer m_clock;
    qint64 m_spaceCheckedAt;
    // Recent (time, bytes) points: the speed is taken over about a second.
    QVector<QPair<qint64, qint64>> m_samples;
};

// Takes the downloads of a profile's pages: a trusted page's file goes into
// the user's Downloads folder under a name of its own, anything else is
// refused.
class PageDownloads : public QObject
{
    Q_OBJECT

public:
    PageDownloads(QWebEngineProfile *profile, QObject *parent);
    ~PageDownloads() override;

    // The user's Downloads folder (the home folder when the desktop names
    // none).
    static QString folder();
    // "name.ext", or else "name (1).ext", "name (2).ext" ...: a name that no
    // file, no unfinished part and no download under way holds.
    QString freeName(const QString &folder, const QString &wanted) const;
    // Names held by downloads still under way.
    void release(const QString &path);

signals:
    void added(PageDownload *download);

private:
    void onDownloadRequested(QWebEngineDownloadItem *item);
    bool isTrustedSource(QWebEngineDownloadItem *item) const;

    QSet<QString> m_reserved;
    // By the engine's download id, which a resumed download keeps.
    QHash<quint32, QPointer<PageDownload>> m_byId;
};
