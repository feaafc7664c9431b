#include "webchannelobj.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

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
    emit enterPage_Live(url);
}

void WebChannelObj::startVod(QString url)
{
    qDebug() << "startVod(): " << url;
    emit enterPage_Vod(url);
}

QWebChannel *publishBridge(QWebEngineView *view, QObject *channelParent)
{
    auto *channel = new QWebChannel(channelParent);
    channel->registerObject(QStringLiteral("cpp"), WebChannelObj::instance());
    view->page()->setWebChannel(channel);
    return channel;
}
