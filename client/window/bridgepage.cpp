#include "bridgepage.h"

#include <QDebug>
#include <QWebChannel>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include "logtext.h"
#include "popupwindow.h"
#include "weborigin.h"
#include "windowlog.h"

namespace {

// The second wall for frames: where a frame's request would leave, after
// every redirect hop. Called on the GUI thread for a page's own interceptor.
class FrameRequestGuard : public QWebEngineUrlRequestInterceptor
{
public:
    explicit FrameRequestGuard(BridgePage *page)
        : QWebEngineUrlRequestInterceptor(page)
        , m_page(page)
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame
            && !m_page->allowFrame(info.requestUrl()))
            info.block(true);
    }

private:
    BridgePage *m_page;
};

} // namespace

BridgePage::BridgePage(QWebChannel *bridgeChannel, QWebChannel *emptyChannel,
                       const QUrl &vouchedOrigin, QObject *parent)
    : QWebEnginePage(parent)
    , m_bridgeChannel(bridgeChannel)
    , m_emptyChannel(emptyChannel)
    , m_vouchedOrigin(vouchedOrigin)
    , m_tainted(false)
    , m_consoleBudget(
          this,
          [this](int count) {
              qCInfo(lcPage).noquote() << "page console:" << count << "lines suppressed from"
                                       << WebOrigin::toString(url());
          },
          consoleLinesPerInterval, consoleIntervalMsec)
    , m_foreignLinksOutside(false)
{
    // Never no channel at all: taking the transport away from a document
    // breaks its channel for good, even when a navigation away from it does
    // not commit (a download, a 204) and the document stays.
    setWebChannel(m_emptyChannel);
    // A child, so that it outlives the engine's side of the page.
    setUrlRequestInterceptor(new FrameRequestGuard(this));
    connect(this, &QWebEnginePage::urlChanged, this, &BridgePage::onUrlChanged);
    connect(this, &QWebEnginePage::loadFinished, this, &BridgePage::onLoadFinished);
}

void BridgePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                          int lineNumber, const QString &sourceID)
{
    // Counted before anything is done with the text: a flood costs one
    // comparison per line.
    if (!m_consoleBudget.take())
        return;
    const QString text = QStringLiteral("page console %1: %2 (%3:%4)")
                             .arg(level == InfoMessageLevel      ? QLatin1String("info")
                                      : level == WarningMessageLevel ? QLatin1String("warning")
                                                                     : QLatin1String("error"),
                                  LogText::quoted(message), LogText::quoted(sourceID, 512),
                                  QString::number(lineNumber));
    if (level == InfoMessageLevel)
        qCInfo(lcPage).noquote() << text;
    else
        qCWarning(lcPage).noquote() << text;
}

bool BridgePage::isTrusted(const QUrl &url) const
{
    return WebOrigin::isService(url) || WebOrigin::isSame(url, m_vouchedOrigin);
}

bool BridgePage::isOwnFrame(const QUrl &url) const
{
    // Documents the page writes itself: about:blank, srcdoc, data: and
    // javascript: frames, and blobs it made (a blob of another origin names
    // that origin inside).
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("about") || scheme == QLatin1String("data")
        || scheme == QLatin1String("javascript"))
        return true;
    if (scheme == QLatin1String("blob")) {
        const QUrl inner(url.path(), QUrl::StrictMode);
        return inner.host().isEmpty() || isTrusted(inner);
    }
    return false;
}

bool BridgePage::allowFrame(const QUrl &url)
{
    // A page that has shown a foreign document never carries the bridge
    // again: its frames are that document's business.
    if (m_tainted || isTrusted(url) || isOwnFrame(url))
        return true;
    qCWarning(lcWindow) << "cpp: subframe refused, origin:" << WebOrigin::toString(url);
    return false;
}

bool BridgePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The first wall for frames: asked for every frame navigation and every
    // redirect hop, before the request leaves.
    if (!isMainFrame)
        return allowFrame(url) && QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);

    if (!isTrusted(url) && m_foreignLinksOutside && WebOrigin::isHttpLink(url)) {
        QMetaObject::invokeMethod(
            this, [this, url] { emit foreignLinkRequested(url); }, Qt::QueuedConnection);
        return false;
    }
    if (!isTrusted(url)) {
        setWebChannel(m_emptyChannel);
        qCDebug(lcWindow) << "cpp withheld from origin:" << WebOrigin::toString(url);
        emit mainFrameNavigation(url);
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    if (m_tainted) {
        qCDebug(lcWindow) << "cpp: reopening" << WebOrigin::toString(url) << "in a fresh page";
        // Not from inside the engine's callback: the view replaces this page.
        QMetaObject::invokeMethod(
            this, [this, url] { emit reopenRequested(url); }, Qt::QueuedConnection);
        return false;
    }
    if (m_lastTrustedUrl.isEmpty())
        m_lastTrustedUrl = url;
    setWebChannel(m_bridgeChannel);
    emit mainFrameNavigation(url);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool BridgePage::isClientDocument(const QUrl &url)
{
    // The client's own pages (the offline page) come from its resources.
    return url.scheme() == QLatin1String("qrc") && url.path().startsWith(QLatin1String("/zel/"));
}

QWebEnginePage *BridgePage::createWindow(WebWindowType type)
{
    Q_UNUSED(type)
    return PopupWindow::openFor(this, m_vouchedOrigin);
}

void BridgePage::onUrlChanged(const QUrl &url)
{
    if (isTrusted(url)) {
        m_lastTrustedUrl = url;
        return;
    }
    // A document of ours, or none yet (a first load that failed): no bridge
    // for it, but nothing foreign has been here.
    if (isClientDocument(url) || url.isEmpty() || url == QUrl(QStringLiteral("about:blank"))) {
        setWebChannel(m_emptyChannel);
        return;
    }
    // Normally chosen at the request already; this catches a commit that
    // raced a later request.
    m_tainted = true;
    setWebChannel(m_emptyChannel);
}

void BridgePage::onLoadFinished()
{
    // A navigation away that never committed leaves the trusted document in
    // place: give it its channel back.
    if (!m_tainted && webChannel() != m_bridgeChannel && isTrusted(url()))
        setWebChannel(m_bridgeChannel);
}
