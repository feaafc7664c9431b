#include "bridgepage.h"

#include <QDebug>
#include <QWebChannel>

#include "weborigin.h"

BridgePage::BridgePage(QWebChannel *bridgeChannel, QWebChannel *emptyChannel,
                       const QUrl &vouchedOrigin, QObject *parent)
    : QWebEnginePage(parent)
    , m_bridgeChannel(bridgeChannel)
    , m_emptyChannel(emptyChannel)
    , m_vouchedOrigin(vouchedOrigin)
    , m_tainted(false)
{
    // Never no channel at all: taking the transport away from a document
    // breaks its channel for good, even when a navigation away from it does
    // not commit (a download, a 204) and the document stays.
    setWebChannel(m_emptyChannel);
    connect(this, &QWebEnginePage::urlChanged, this, &BridgePage::onUrlChanged);
    connect(this, &QWebEnginePage::loadFinished, this, &BridgePage::onLoadFinished);
}

bool BridgePage::isTrusted(const QUrl &url) const
{
    return WebOrigin::isService(url) || WebOrigin::isSame(url, m_vouchedOrigin);
}

bool BridgePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The engine offers the transport to main frames only.
    if (!isMainFrame)
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);

    if (!isTrusted(url)) {
        setWebChannel(m_emptyChannel);
        qDebug() << "cpp withheld from origin:" << WebOrigin::toString(url);
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    if (m_tainted) {
        qDebug() << "cpp: reopening" << WebOrigin::toString(url) << "in a fresh page";
        // Not from inside the engine's callback: the view replaces this page.
        QMetaObject::invokeMethod(
            this, [this, url] { emit reopenRequested(url); }, Qt::QueuedConnection);
        return false;
    }
    setWebChannel(m_bridgeChannel);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void BridgePage::onUrlChanged(const QUrl &url)
{
    if (isTrusted(url))
        return;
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
