#include "bridgeview.h"

#include <QWebChannel>
#include <QWebEngineSettings>

#include "bridgepage.h"
#include "webchannelobj.h"

BridgeView::BridgeView(LocalStorage localStorage, const QUrl &vouchedOrigin, QWidget *parent)
    : QWebEngineView(parent)
    , m_bridgeChannel(publishBridge(this))
    , m_emptyChannel(new QWebChannel(this))
    , m_vouchedOrigin(vouchedOrigin)
    , m_localStorage(localStorage)
{
    openFreshPage();
}

BridgeView::~BridgeView()
{
    // The page refers to the channels, which are children made before it.
    delete page();
}

void BridgeView::openFreshPage()
{
    // A child of the view, so setPage deletes the page it replaces.
    auto *page = new BridgePage(m_bridgeChannel, m_emptyChannel, m_vouchedOrigin, this);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    if (m_localStorage == LocalStorage::Off)
        page->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    connect(page, &BridgePage::reopenRequested, this, &BridgeView::reopen);
    setPage(page);
}

void BridgeView::reopen(const QUrl &url)
{
    // Only the page on show asks; an old one may still have a request queued.
    QWebEnginePage *old = page();
    if (sender() != old)
        return;
    // It is inside its own signal: let it go once that has returned, without
    // a channel that might be gone by then.
    old->setWebChannel(nullptr);
    old->setParent(nullptr);
    old->deleteLater();
    openFreshPage();
    load(url);
}
