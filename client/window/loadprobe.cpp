/*
 * Sends one GET and sorts its outcome into a Result. start() sends it, onMetaDataChanged() notes
 * the HTTP status and aborts the transfer, and onFinished() turns status or error into the signal.
 * m_reply marks the probe in progress; cancel() clears it, so a dropped probe emits nothing.
 */
#include "loadprobe.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const int defaultTimeoutMs = 10000;

} // namespace

LoadProbe::LoadProbe(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_status(0)
    , m_timeoutMs(defaultTimeoutMs)
{
}

void LoadProbe::start(const QUrl &url)
{
    cancel();
    m_status = 0;
    QNetworkRequest request(url);
    // A redirect is an answer; where it leads is the engine's business.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_timeoutMs);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &LoadProbe::onMetaDataChanged);
    connect(m_reply, &QNetworkReply::finished, this, &LoadProbe::onFinished);
}

void LoadProbe::cancel()
{
    if (!m_reply)
        return;
    // abort() emits finished() itself, so the reply is let go and disconnected first; otherwise a
    // cancelled probe would report a Timeout.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void LoadProbe::onMetaDataChanged()
{
    if (sender() != m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    // The headers say it all; the body is not needed.
    m_status = status.toInt();
    // Runs onFinished() before it returns, so m_status must be set by now and m_reply is null
    // afterwards.
    m_reply->abort();
}

void LoadProbe::onFinished()
{
    if (sender() != m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();

    if (m_status == 0) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            m_status = status.toInt();
    }
    // The status outranks the error, since a probe cut short at its headers also ends as
    // cancelled: 404 gives Answered, 503 ServerError, and only status 0 looks at the error.
    Result result = Result::Answered;
    if (m_status >= 500)
        result = Result::ServerError;
    else if (m_status > 0)
        result = Result::Answered;
    else if (reply->error() == QNetworkReply::TimeoutError
             || reply->error() == QNetworkReply::OperationCanceledError)
        // The transfer time-out ends the reply as cancelled.
        result = Result::Timeout;
    else
        result = Result::Unreachable;
    emit finished(result, m_status);
}
