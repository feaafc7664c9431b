#include "replybody.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>

#if __has_include(<QtZlib/zlib.h>)
// Qt's own copy, where Qt was built with it (the Windows build).
#include <QtZlib/zlib.h>
#else
#include <zlib.h>
#endif

#include "httplog.h"

namespace {

// Inflated in steps of this size, so that the bound is checked at least
// this often however much one compressed piece would grow.
constexpr int inflateStepBytes = 64 * 1024;

} // namespace

struct ReplyBody::Inflater
{
    z_stream stream{};
    bool ended = false;

    Inflater()
    {
        // 15 + 32: a gzip or a zlib header, whichever the body has.
        if (inflateInit2(&stream, 15 + 32) != Z_OK)
            ended = true;
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
};

void ReplyBody::prepare(QNetworkRequest &request)
{
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
}

ReplyBody::ReplyBody(QNetworkReply *reply, qint64 maxBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
{
    // A read buffer just over the bound keeps the reply from holding more
    // than the bound before readyRead has seen it.
    reply->setReadBufferSize(qMin<qint64>(maxBytes + 1, inflateStepBytes));
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyBody::onMetaDataChanged);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyBody::onReadyRead);
}

ReplyBody::~ReplyBody() = default;

void ReplyBody::onMetaDataChanged()
{
    // Announced: compressed or not, more than the bound never fits.
    if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_maxBytes)
        refuse();
}

void ReplyBody::onReadyRead()
{
    if (m_tooLarge || m_damaged)
        return;
    if (!m_encodingKnown) {
        m_encodingKnown = true;
        const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate")
            m_inflater = std::make_unique<Inflater>();
    }
    while (m_reply->bytesAvailable() > 0 && !m_tooLarge && !m_damaged) {
        if (!append(m_reply->read(inflateStepBytes)))
            return;
    }
}

bool ReplyBody::append(const QByteArray &piece)
{
    if (!m_inflater) {
        if (m_body.size() + piece.size() > m_maxBytes) {
            refuse();
            return false;
        }
        m_body += piece;
        return true;
    }
    if (m_inflater->ended) {
        // Bytes after the end of the compressed stream, or a stream that
        // could not start: not a body this client can read.
        m_damaged = !piece.isEmpty();
        return !m_damaged;
    }
    z_stream &stream = m_inflater->stream;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
    stream.avail_in = uInt(piece.size());
    char out[inflateStepBytes];
    do {
        stream.next_out = reinterpret_cast<Bytef *>(out);
        stream.avail_out = sizeof out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            qCDebug(lcHttp) << "compressed reply does not inflate:" << m_reply->url().toString();
            m_damaged = true;
            return false;
        }
        const int produced = int(sizeof out - stream.avail_out);
        if (m_body.size() + produced > m_maxBytes) {
            refuse();
            return false;
        }
        m_body.append(out, produced);
        if (result == Z_STREAM_END) {
            m_inflater->ended = true;
            if (stream.avail_in > 0) {
                m_damaged = true;
                return false;
            }
            return true;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    } while (stream.avail_in > 0 || stream.avail_out == 0);
    return true;
}

void ReplyBody::finish()
{
    onReadyRead();
    if (m_inflater && !m_inflater->ended && !m_tooLarge && !m_damaged) {
        qCDebug(lcHttp) << "compressed reply cut short:" << m_reply->url().toString();
        m_damaged = true;
    }
}

void ReplyBody::refuse()
{
    if (m_tooLarge)
        return;
    m_tooLarge = true;
    m_body.clear();
    qCWarning(lcHttp) << "reply larger than" << m_maxBytes << "bytes, aborted:" << m_reply->url().toString();
    m_reply->abort();
}
