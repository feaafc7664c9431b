#pragma once

#include <QFile>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The first step of a download: asks for the installer's first byte and
// takes its full length from the answer's headers, announced on disk by an
// empty ".prepare" file beside the target. Only a length that the answer
// names for the file itself counts (the range's total, or the whole file's
// Content-Length), never that of an error page, and never one over the
// maximum. The body is not waited for: the probe ends at its headers.
class LengthProbe : public QObject
{
    Q_OBJECT

public:
    explicit LengthProbe(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~LengthProbe() override;

    // The largest installer fetched; a longer length is refused before any
    // byte is written.
    void setMaximumLength(qint64 bytes) { m_maximumLength = bytes; }

    // Creates (or empties) the marker `markerPath` and asks `request`'s URL
    // for its first byte. False, asking nothing, when the marker cannot be
    // opened; markerError() says why.
    bool start(QNetworkRequest request, const QString &markerPath);
    QString markerError() const { return m_marker.errorString(); }

    bool isPending() const { return m_reply != nullptr; }

    // Ends a pending probe without an outcome: the reply is aborted and the
    // marker removed. Nothing is emitted.
    void cancel();

signals:
    // The installer's full length. The probe is over: its reply and its
    // marker are gone.
    void measured(qint64 length);
    // No length that can be trusted or fetched; `final` when no retry in
    // this run can mend it (the installer is over the maximum).
    void failed(const QString &reason, bool final);

private slots:
    void onAnswer();
    void onFinished();

private:
    qint64 judge(QString *fault, bool *final) const;
    void end();

    QNetworkAccessManager *m_network;
    QNetworkReply *m_reply = nullptr;
    QFile m_marker;
    qint64 m_maximumLength = 0;
};
