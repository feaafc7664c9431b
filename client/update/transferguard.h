#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;

// The bounds a transfer must keep, judged apart from the transfer itself:
// room on the disk before it starts, an answer that carries the asked bytes
// of the probed file, never a byte past the probed length, a minimum rate
// while it runs, and a file of exactly that length at its end.
class TransferGuard : public QObject
{
    Q_OBJECT

public:
    // A transfer that receives fewer bytes than this within one window is
    // ended as a failure (the dialog retries it).
    static constexpr qint64 defaultMinimumWindowBytes = 60 * 1024;
    static constexpr int defaultRateWindowMsec = 60000;

    explicit TransferGuard(QObject *parent = nullptr);

    // Empty when the disk of `downloadPath` has room for the rest of a file
    // of `length` bytes of which `onDisk` are there, and `copyFolder` (when
    // set, the hand-over's copy) for the whole file once more; otherwise why
    // not. A full disk fails a write only after a part of it, the copy only
    // after the whole download: both are refused before the transfer.
    static QString missingRoom(const QString &downloadPath, const QString &copyFolder, qint64 length,
                               qint64 onDisk);

    // The transfer's answer at its first data, for the range from `askedFrom`
    // of a file of `length` bytes.
    enum class Answer {
        Keep,      // the asked bytes: they go to the file
        FromStart, // the whole file instead of the rest: the part on disk goes
        Discard,   // an error page: nothing of it reaches the file
        Wrong,     // another range or another file: the transfer stops (`fault`)
    };
    static Answer judgeAnswer(const QNetworkReply *reply, qint64 askedFrom, qint64 length, QString *fault);

    // How many of `size` arriving bytes fit below `length` when the file
    // holds `fileBytes`: the rest is cut.
    static int fitting(qint64 fileBytes, qint64 length, int size);

    // Empty when a file that ended cleanly at `fileSize` is the whole file.
    static QString shortfall(qint64 fileSize, qint64 length);

    // The minimum-rate rule: at least `minimumBytes` in every `windowMsec`.
    void setMinimumRate(qint64 minimumBytes, int windowMsec);
    // A transfer starts: its first window begins now.
    void begin();
    // Bytes arrived (kept or not: a server that sends counts as sending).
    void count(qint64 bytes);
    void end();

signals:
    // A window ended under the minimum; the transfer should stop.
    void tooSlow(const QString &reason);

private:
    void closeWindow();

    QTimer m_window;
    qint64 m_minimumWindowBytes = defaultMinimumWindowBytes;
    qint64 m_windowBytes = 0;
};
