#include "webchannelobj.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>
#include <QWebChannel>

#include "weborigin.h"

namespace {

WebChannelObj *theInstance = nullptr;

// On a desktop a file:, smb: or custom-scheme link can start a program, so a
// page may only hand out web links.
bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto");
}

} // namespace

WebChannelObj::WebChannelObj(QObject *parent)
    : QObject(parent)
{
}

WebChannelObj *WebChannelObj::instance()
{
    // Lives until the process ends: the pages' channels refer to it.
    if (!theInstance)
        theInstance = new WebChannelObj(nullptr);
    return theInstance;
}

QString WebChannelObj::getLiveInfo() const
{
    return m_liveInfo;
}

QString WebChannelObj::getVodInfo() const
{
    return m_vodInfo;
}

void WebChannelObj::setLiveInfo(QString liveInfo)
{
    m_liveInfo = liveInfo;
    qDebug() << "setLiveInfo() " << liveInfo;
}

void WebChannelObj::setVodInfo(QString vodInfo)
{
    m_vodInfo = vodInfo;
    qDebug() << "setVodInfo() " << vodInfo;
}

void WebChannelObj::openUrl(QString url)
{
    const QUrl link(url, QUrl::TolerantMode);
    if (!link.isValid() || !isWebLink(link)) {
        qDebug() << "openUrl() refused, not a web link:" << url;
        return;
    }
    QDesktopServices::openUrl(link);
}

void WebChannelObj::startLive(QString url)
{
    qDebug() << "startLive(): " << url;
    // The live room loads what it is given, in a view with the bridge: a
    // file, a script URL or a custom scheme there would run with its rights.
    if (!WebOrigin::isHttpLink(QUrl(url, QUrl::TolerantMode))) {
        qDebug() << "startLive() refused, not an http(s) URL:" << url;
        return;
    }
    emit enterPage_Live(url);
}

void WebChannelObj::startVod(QString url)
{
    qDebug() << "startVod(): " << url;
    if (!WebOrigin::isHttpLink(QUrl(url, QUrl::TolerantMode))) {
        qDebug() << "startVod() refused, not an http(s) URL:" << url;
        return;
    }
    emit enterPage_Vod(url);
}

QWebChannel *publishBridge(QObject *channelParent)
{
    auto *channel = new QWebChannel(channelParent);
    channel->registerObject(QStringLiteral("cpp"), WebChannelObj::instance());
    return channel;
}
