#include "webchannelobj.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QWebChannel>

#include "desktoplinks.h"
#include "logtext.h"
#include "weborigin.h"
#include "windowlog.h"

namespace {

WebChannelObj *theInstance = nullptr;

// A comma-separated list of bare addresses, as a mailto: path or its to, cc
// and bcc fields hold them: no names, quotes, blanks or anything a mail
// program might read as more than an address.
bool isAddressList(const QString &text)
{
    static const QRegularExpression address(QStringLiteral(
        "^[A-Za-z0-9.!#$%&'*+/=^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &item : items) {
        if (!address.match(item).hasMatch())
            return false;
    }
    return true;
}

// A mailto: link that only fills in a message: some mail programs take
// further fields (attach=, a file to send) straight from the link.
bool isPlainMailto(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0
        || !url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment())
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.isEmpty() && !isAddressList(path))
        return false;
    const QList<QPair<QString, QString>> fields = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &field : fields) {
        const QString name = field.first.toLower();
        if (name == QLatin1String("subject") || name == QLatin1String("body"))
            continue;
        if (name != QLatin1String("to") && name != QLatin1String("cc") && name != QLatin1String("bcc"))
            return false;
        if (!field.second.isEmpty() && !isAddressList(field.second))
            return false;
    }
    return true;
}

// On a desktop a file:, smb: or custom-scheme link can start a program, and
// an http: or https: link without a host is a local path to the handler.
bool isDesktopLink(const QUrl &url)
{
    return url.isValid() && (WebOrigin::isHttpLink(url) || isPlainMailto(url));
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
    qCDebug(lcWindow) << "setLiveInfo() " << liveInfo;
}

void WebChannelObj::setVodInfo(QString vodInfo)
{
    m_vodInfo = vodInfo;
    qCDebug(lcWindow) << "setVodInfo() " << vodInfo;
}

void WebChannelObj::openUrl(QString url)
{
    // Longer than any link a person follows; what a desktop handler does
    // with megabytes of address is its own affair.
    if (url.size() > WebChannelObj::maxDesktopLinkLength) {
        qCWarning(lcWindow) << "openUrl() refused, longer than" << WebChannelObj::maxDesktopLinkLength << "characters:" << url.size();
        return;
    }
    QUrl link(url, QUrl::TolerantMode);
    if (!isDesktopLink(link) || link.toEncoded().size() > WebChannelObj::maxDesktopLinkLength) {
        qCWarning(lcWindow).noquote() << "openUrl() refused, not a web link:" << LogText::quoted(url);
        return;
    }
    // A password would reach the browser's history and every program the
    // link passes through, and "https://service@host" hides the real host:
    // the desktop gets the link without them.
    if (!link.userInfo().isEmpty()) {
        qCDebug(lcWindow) << "openUrl(): user information left out of the link to" << WebOrigin::toString(link);
        link.setUserInfo(QString());
    }
    DesktopLinks::instance()->open(link);
}

void WebChannelObj::startLive(QString url)
{
    qCDebug(lcWindow) << "startLive(): " << url;
    // The live room loads what it is given, in a view with the bridge: a
    // file, a script URL or a custom scheme there would run with its rights.
    if (!WebOrigin::isHttpLink(QUrl(url, QUrl::TolerantMode))) {
        qCWarning(lcWindow) << "startLive() refused, not an http(s) URL:" << url;
        return;
    }
    emit enterPage_Live(url);
}

void WebChannelObj::startVod(QString url)
{
    qCDebug(lcWindow) << "startVod(): " << url;
    if (!WebOrigin::isHttpLink(QUrl(url, QUrl::TolerantMode))) {
        qCWarning(lcWindow) << "startVod() refused, not an http(s) URL:" << url;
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
