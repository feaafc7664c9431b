#include "bridgeview.h"

#include <QChildEvent>
#include <QDebug>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineSettings>

#include "bridgepage.h"
#include "errorpage.h"
#include "webchannelobj.h"
#include "weborigin.h"

namespace {

const qint64 reopenWindowMs = 60 * 1000;
const int maxReopensPerWindow = 3;

} // namespace

BridgeView::BridgeView(LocalStorage localStorage, const QUrl &vouchedOrigin, QWidget *parent)
    : QWebEngineView(parent)
    , m_bridgeChannel(publishBridge(this))
    , m_emptyChannel(new QWebChannel(this))
    , m_vouchedOrigin(vouchedOrigin)
    , m_localStorage(localStorage)
    , m_errorPage(nullptr)
{
    m_errorPage = new ErrorPage(this);
    m_clock.start();
    m_errorPage->hide();
    connect(m_errorPage, &ErrorPage::retryClicked, this, &BridgeView::onRetryClicked);
    openFreshPage();
}

BridgeView::~BridgeView()
{
    // The page refers to the channels, which are children made before it.
    delete page();
}

void BridgeView::reloadPage()
{
    // A dead page reloads nothing.
    if (m_errorPage->isVisible()) {
        onRetryClicked();
        return;
    }
    reload();
}

void BridgeView::resizeEvent(QResizeEvent *event)
{
    QWebEngineView::resizeEvent(event);
    m_errorPage->setGeometry(rect());
}

void BridgeView::childEvent(QChildEvent *event)
{
    QWebEngineView::childEvent(event);
    // The engine adds its render widget whenever it likes; it must not cover
    // the error page.
    if (event->type() == QEvent::ChildPolished && m_errorPage && m_errorPage->isVisible())
        m_errorPage->raise();
}

void BridgeView::openFreshPage()
{
    // A child of the view, so setPage deletes the page it replaces.
    auto *page = new BridgePage(m_bridgeChannel, m_emptyChannel, m_vouchedOrigin, this);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    if (m_localStorage == LocalStorage::Off)
        page->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    connect(page, &BridgePage::reopenRequested, this, &BridgeView::reopen);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            &BridgeView::onRenderProcessTerminated);
    setPage(page);
}

void BridgeView::replacePage()
{
    auto *old = static_cast<BridgePage *>(page());
    if (!old->lastTrustedUrl().isEmpty())
        m_lastTrustedUrl = old->lastTrustedUrl();
    // It may be inside one of its own signals: let it go once that has
    // returned, without a channel that might be gone by then.
    disconnect(old, nullptr, this, nullptr);
    old->setWebChannel(nullptr);
    old->setParent(nullptr);
    old->deleteLater();
    openFreshPage();
}

void BridgeView::reopen(const QUrl &url)
{
    // Only the page on show asks; an old one may still have a request queued.
    if (sender() != page())
        return;
    replacePage();
    load(url);
}

void BridgeView::onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status,
                                           int exitCode)
{
    auto *crashed = qobject_cast<BridgePage *>(sender());
    if (crashed != page())
        return;
    const QUrl url = crashed->lastTrustedUrl().isEmpty() ? m_lastTrustedUrl : crashed->lastTrustedUrl();

    const qint64 now = m_clock.elapsed();
    while (!m_reopenTimes.isEmpty() && now - m_reopenTimes.first() >= reopenWindowMs)
        m_reopenTimes.removeFirst();
    // A renderer that dies on every start would otherwise be restarted
    // without end.
    const bool reopening = !url.isEmpty() && m_reopenTimes.size() < maxReopensPerWindow;
    if (!reopening) {
        qDebug() << "cpp: page's renderer ended again, showing the error page; status:" << status
                 << "exit code:" << exitCode;
        // The dead page stays underneath: it starts no renderer, and the
        // retry replaces it.
        if (!url.isEmpty())
            m_lastTrustedUrl = url;
        m_errorPage->setGeometry(rect());
        m_errorPage->show();
        m_errorPage->raise();
        return;
    }
    m_reopenTimes.append(now);
    qDebug() << "cpp: page's renderer ended, reopening" << WebOrigin::toString(url)
             << "status:" << status << "exit code:" << exitCode;
    // Not from inside the page's own signal: the page is replaced.
    const QPointer<BridgePage> guard(crashed);
    QTimer::singleShot(0, this, [this, guard, url] {
        if (!guard || guard != page())
            return;
        replacePage();
        load(url);
    });
}

void BridgeView::onRetryClicked()
{
    m_errorPage->hide();
    replacePage();
    qDebug() << "cpp: retry from the error page, reopening" << WebOrigin::toString(m_lastTrustedUrl);
    load(m_lastTrustedUrl);
}
