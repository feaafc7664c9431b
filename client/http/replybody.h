#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QNetworkReply;
class QNetworkRequest;

// The body of a bounded reply, read as it arrives. A compressed answer is
// inflated here, piece by piece, and the bound holds for what it inflates
// to: the toolkit would inflate a small body of a few kilobytes into
// gigabytes before any bound could see it.
class ReplyBody : public QObject
{
    Q_OBJECT

public:
    // Asks for gzip or deflate itself, so that the toolkit hands over the
    // bytes as they come and leaves the inflating to ReplyBody.
    static void prepare(QNetworkRequest &request);

    // A child of the reply, which it reads from now on; more than maxBytes
    // (announced, received or inflated) aborts the reply.
    ReplyBody(QNetworkReply *reply, qint64 maxBytes);
    ~ReplyBody() override;

    // Reads what is left; then the body is whole, unless tooLarge() or
    // damaged() (a compressed body cut short or not inflatable).
    void finish();
    bool tooLarge() const { return m_tooLarge; }
    bool damaged() const { return m_damaged; }
    QByteArray bytes() const { return m_body; }

private:
    struct Inflater;

    void onMetaDataChanged();
    void onReadyRead();
    bool append(const QByteArray &piece);
    void refuse();

    QNetworkReply *m_reply;
    const qint64 m_maxBytes;
    std::unique_ptr<Inflater> m_inflater;
    bool m_encodingKnown = false;
    bool m_tooLarge = false;
    bool m_damaged = false;
    QByteArray m_body;
};
