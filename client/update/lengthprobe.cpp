#include "lengthprobe.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "contentrange.h"
#include "logtext.h"
#include "updatelog.h"

namespace {

// The probe asks for the first byte only: a plain GET, even aborted at its
// headers, lets a fast server push megabytes into the socket first.
const char probeRange[] = "bytes=0-0";
// Read-ahead bound: aborted at its headers, the probe fetches little more.
constexpr qint64 probeBufferBytes = 64 * 1024;

} // namespace

LengthProbe::LengthProbe(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

LengthProbe::~LengthProbe()
{
    cancel();
}

bool LengthProbe::start(QNetworkRequest request, const QString &markerPath)
{
    Q_ASSERT(!m_reply);
    m_marker.setFileName(markerPath);
    if (!m_marker.open(QIODevice::WriteOnly))
        return false;

    request.setRawHeader("Range", probeRange);
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(probeBufferBytes);
    // The headers are all the probe wants: ended there, it leaves the body
    // in the socket instead of pulling a good part of it first.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &LengthProbe::onAnswer);
    connect(m_reply, &QNetworkReply::readyRead, this, &LengthProbe::onAnswer);
    connect(m_reply, &QNetworkReply::finished, this, &LengthProbe::onFinished);
    return true;
}

void LengthProbe::cancel()
{
    if (m_reply)
        end();
}

// Whatever the probe's outcome, its reply and its marker file go.
void LengthProbe::end()
{
    QNetworkReply *probe = m_reply;
    m_reply = nullptr;
    if (probe) {
        probe->disconnect(this);
        if (probe->isRunning())
            probe->abort();
        probe->deleteLater();
    }
    m_marker.remove();
}

// The installer's full length from the probe's answer; 0 with `fault` set
// when the answer names none that can be trusted or none that may be fetched.
qint64 LengthProbe::judge(QString *fault, bool *final) const
{
    *final = false;
    // The length of an error page is not the installer's length.
    const int status = httpStatus(m_reply);
    qint64 length = 0;
    bool ok = false;
    if (status == 206) {
        // The first byte, of a file whose size the range names.
        const ContentRange range = ContentRange::parse(m_reply->rawHeader("Content-Range"));
        ok = range.valid && range.first == 0;
        length = range.total;
    } else if (status == 200) {
        // A server without ranges answers the whole file.
        length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    } else {
        *fault = QStringLiteral("length probe answered with HTTP status %1").arg(status);
        return 0;
    }
    if (!ok || length <= 0) {
        qCDebug(lcUpdate) << "error";
        *fault = QStringLiteral("length probe without a usable Content-Length");
        return 0;
    }
    // Refused before a byte is written: an unbounded length fills the disk.
    if (length > m_maximumLength) {
        *fault = QStringLiteral("installer of %1 bytes refused, the maximum is %2").arg(length).arg(m_maximumLength);
        *final = true;
        return 0;
    }
    return length;
}

void LengthProbe::onAnswer()
{
    if (!m_reply || sender() != m_reply)
        return;

    // A redirect that Qt follows is no answer yet.
    const int status = httpStatus(m_reply);
    if (status >= 300 && status < 400 && m_reply->hasRawHeader("Location"))
        return;

    QString fault;
    bool final = false;
    const qint64 length = judge(&fault, &final);
    end();
    if (length <= 0)
        emit failed(fault, final);
    else
        emit measured(length);
}

void LengthProbe::onFinished()
{
    if (!m_reply || sender() != m_reply)
        return;
    // A probe that ends before its first data is handled has failed.
    const QString reason = m_reply->error() != QNetworkReply::NoError
                               ? LogText::escaped(m_reply->errorString())
                               : QStringLiteral("HTTP status %1 without a body").arg(httpStatus(m_reply));
    end();
    emit failed(QStringLiteral("length probe failed: ") + reason, false);
}
