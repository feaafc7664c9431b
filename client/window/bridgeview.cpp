#include "bridgeview.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDebug>
#include <QLocale>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "bridgepage.h"
#include "errorpage.h"
#include "pagepermissions.h"
#include "pagecontextmenu.h"
#include "servicelink.h"
#include "startup.h"
#include "webchannelobj.h"
#include "weborigin.h"
#include "windowlog.h"

// Outside any namespace, as the resource system wants it; the pages live in
// this static library, so nothing else would pull them in.
static void initPageResources()
{
    Q_INIT_RESOURCE(pages);
}

namespace {

const qint64 reopenWindowMs = 60 * 1000;
const int maxReopensPerWindow = 3;

// Chromium waits for a silent server without end: a main frame still
// loading after this long has its server asked (the probe gives it 10 s more).
const int loadStallMs = 20 * 1000;
const int stallProbeTimeoutMs = 10 * 1000;
// A refresh, or a load while the service cannot be reached: the student
// waits for word, so the server is asked early and briefly.
const int quickStallMs = 2000;
// Back on its own within 10 s of the service's return.
const int retryDelaysMs[] = {1000, 2000, 4000, 5000};

const char offlinePageUrl[] = "qrc:/zel/offline.html";

// "zh-CN,zh;q=0.9" for a Chinese system; empty for the C locale.
QString acceptLanguage(const QLocale &locale)
{
    const QString tag = localeTag(locale);
    if (tag.isEmpty())
        return QString();
    const QString language = tag.section(QLatin1Char('-'), 0, 0);
    return language == tag ? tag : tag + QLatin1Char(',') + language + QStringLiteral(";q=0.9");
}

QString kindName(LoadProbe::Result result)
{
    switch (result) {
    case LoadProbe::Result::Timeout:
        return QStringLiteral("timeout");
    case LoadProbe::Result::ServerError:
        return QStringLiteral("error");
    case LoadProbe::Result::Unreachable:
    case LoadProbe::Result::Answered:
        break;
    }
    return QStringLiteral("unreachable");
}

} // namespace

BridgeView::BridgeView(LocalStorage localStorage, const QUrl &vouchedOrigin, QWidget *parent)
    : QWebEngineView(parent)
    , m_bridgeChannel(publishBridge(this))
    , m_emptyChannel(new QWebChannel(this))
    , m_vouchedOrigin(vouchedOrigin)
    , m_localStorage(localStorage)
    , m_errorPage(nullptr)
    , m_showsLesson(false)
    , m_foreignLinksOutside(false)
    , m_loadWatchdog(new QTimer(this))
    , m_probe(new LoadProbe(this))
    , m_probeFor(ProbeFor::Failure)
    , m_refreshAsked(false)
    , m_navigationIsRefresh(false)
    , m_quickCheck(false)
    , m_offlineShown(false)
    , m_retryTimer(new QTimer(this))
    , m_retryRound(0)
{
    initPageResources();
    m_loadWatchdog->setSingleShot(true);
    m_loadWatchdog->setInterval(loadStallMs);
    connect(m_loadWatchdog, &QTimer::timeout, this, &BridgeView::onLoadTimedOut);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] { startProbe(ProbeFor::Retry, m_offlineTarget); });
    connect(m_probe, &LoadProbe::finished, this, &BridgeView::onProbeFinished);
    // Back at once when the service is: no need to wait for the next round.
    connect(ServiceLink::instance(), &ServiceLink::returned, this, [this] {
        if (m_offlineShown && !m_probe->isRunning())
            m_retryTimer->start(0);
    });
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
    m_refreshAsked = true;
    // A dead page reloads nothing.
    if (m_errorPage->isVisible()) {
        onRetryClicked();
        return;
    }
    // Reloading the offline page would only show it again: try the page it
    // stands for, as its button does.
    if (m_offlineShown && !m_offlineTarget.isEmpty()) {
        const QUrl target = m_offlineTarget;
        qCDebug(lcWindow) << "cpp: retry from the offline page, reopening" << WebOrigin::toString(target);
        recover(target);
        return;
    }
    reload();
}

void BridgeView::setForeignLinksOutside(bool outside)
{
    m_foreignLinksOutside = outside;
    static_cast<BridgePage *>(page())->setForeignLinksOutside(outside);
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
    if (event->type() != QEvent::ChildPolished)
        return;
    if (m_errorPage && m_errorPage->isVisible())
        m_errorPage->raise();
    // Polished just before it first shows, so told once it has; the error
    // page is not the engine's.
    if (event->child()->isWidgetType() && event->child() != m_errorPage)
        QMetaObject::invokeMethod(this, &BridgeView::renderWidgetShown, Qt::QueuedConnection);
}

void BridgeView::contextMenuEvent(QContextMenuEvent *event)
{
    PageContextMenu::popup(this, event->globalPos());
}

void BridgeView::openFreshPage()
{
    // The service answers in the student's language, region included.
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    const QString language = acceptLanguage(QLocale::system());
    if (!language.isEmpty() && profile->httpAcceptLanguage() != language)
        profile->setHttpAcceptLanguage(language);
    // A child of the view, so setPage deletes the page it replaces.
    auto *page = new BridgePage(m_bridgeChannel, m_emptyChannel, m_vouchedOrigin, this);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    if (m_localStorage == LocalStorage::Off)
        page->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    // The engine's own error page (English, "No internet") never shows: a
    // failed load leaves what was there until the offline page replaces it.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    new PagePermissions(page);
    connect(page, &BridgePage::reopenRequested, this, &BridgeView::reopen);
    page->setForeignLinksOutside(m_foreignLinksOutside);
    connect(page, &BridgePage::foreignLinkRequested, this, &BridgeView::foreignLinkRequested);
    connect(page, &BridgePage::mainFrameNavigation, this, &BridgeView::onMainFrameNavigation);
    connect(page, &QWebEnginePage::loadFinished, this, &BridgeView::onLoadFinished);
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
    stopRetrying();
    m_loadWatchdog->stop();
    m_offlineShown = false;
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
        qCDebug(lcWindow) << "cpp: page's renderer ended again, showing the error page; status:" << status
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
    qCDebug(lcWindow) << "cpp: page's renderer ended, reopening" << WebOrigin::toString(url)
             << "status:" << status << "exit code:" << exitCode;
    // Not from inside the page's own signal: the page is replaced.
    const QPointer<BridgePage> guard(crashed);
    QTimer::singleShot(0, this, [this, guard, url] {
        if (!guard || guard != page())
            return;
        recover(url);
    });
}

void BridgeView::onRetryClicked()
{
    m_errorPage->hide();
    qCDebug(lcWindow) << "cpp: retry from the error page, reopening" << WebOrigin::toString(m_lastTrustedUrl);
    recover(m_lastTrustedUrl);
}

void BridgeView::recover(const QUrl &url)
{
    auto *current = static_cast<BridgePage *>(page());
    // A page that showed foreign content starts again fresh; any other keeps
    // its session storage, where the service keeps the student's login.
    if (current->isTainted()) {
        replacePage();
        load(url);
        return;
    }
    stopRetrying();
    m_loadWatchdog->stop();
    m_offlineShown = false;
    current->load(url);
}

bool BridgeView::isOfflinePage(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == QUrl(QLatin1String(offlinePageUrl));
}

void BridgeView::onMainFrameNavigation(const QUrl &url)
{
    if (sender() != page() || isOfflinePage(url))
        return;
    if (m_offlineShown)
        qCDebug(lcWindow) << "cpp: leaving the offline page for" << WebOrigin::toString(url);
    // Whatever goes on now, by the user or a page, replaces the offline page
    // and its retries.
    stopRetrying();
    m_offlineShown = false;
    m_loadTarget = url;
    m_navigationIsRefresh = m_refreshAsked;
    m_refreshAsked = false;
    // The service known down says nothing about a lesson's other host.
    m_quickCheck = m_navigationIsRefresh || (ServiceLink::instance()->isDown() && WebOrigin::isService(url));
    m_loadWatchdog->start(m_quickCheck ? quickStallMs : loadStallMs);
    if (static_cast<BridgePage *>(page())->isTrusted(url))
        emit trustedNavigation();
}

void BridgeView::onLoadFinished(bool ok)
{
    if (sender() != page())
        return;
    // The offline page's own load, or the one it cut short.
    if (m_offlineShown) {
        if (ok && isVisible())
            // Its button has the focus: a keyboard alone can retry.
            setFocus(Qt::OtherFocusReason);
        return;
    }
    m_loadWatchdog->stop();
    // A stalled load that ends after all is no longer in question.
    m_probe->cancel();
    if (ok) {
        m_retryRound = 0;
        return;
    }
    // Only what the probe can ask again; a failed local document stays the
    // engine's business.
    if (!WebOrigin::isHttpLink(m_loadTarget))
        return;
    // The engine reports a 404, a 204 or a navigation cut short by the next
    // one just as it reports a refused connection: ask the server ourselves.
    startProbe(ProbeFor::Failure, m_loadTarget);
}

void BridgeView::onLoadTimedOut()
{
    if (!WebOrigin::isHttpLink(m_loadTarget) || m_probe->isRunning())
        return;
    startProbe(ProbeFor::Stall, m_loadTarget);
}

void BridgeView::startProbe(ProbeFor kind, const QUrl &url)
{
    m_probeFor = kind;
    // The retries of the offline page keep the long wait: on a slow link a
    // short one would never see the service again.
    const bool quick = kind != ProbeFor::Retry && m_quickCheck;
    m_probe->setTimeout(quick ? ServiceLink::quickProbeTimeoutMs() : stallProbeTimeoutMs);
    m_probe->start(url);
}

void BridgeView::onProbeFinished(LoadProbe::Result result, int httpStatus)
{
    ServiceLink::instance()->report(m_probeFor == ProbeFor::Retry ? m_offlineTarget : m_loadTarget, result);
    if (m_probeFor == ProbeFor::Retry) {
        if (result != LoadProbe::Result::Answered) {
            scheduleRetry();
            return;
        }
        qCDebug(lcWindow) << "cpp: service answers again, reopening" << WebOrigin::toString(m_offlineTarget);
        recover(m_offlineTarget);
        return;
    }
    if (m_probeFor == ProbeFor::Stall) {
        // A slow page of a server that answers goes on loading, watched
        // as any other load from now on.
        if (result == LoadProbe::Result::Answered) {
            if (m_quickCheck) {
                m_quickCheck = false;
                m_loadWatchdog->start(loadStallMs);
            }
            return;
        }
        qCDebug(lcWindow) << "cpp: page load stalled:" << WebOrigin::toString(m_loadTarget) << "reason:" << kindName(result);
        showOfflinePage(m_loadTarget, result, httpStatus);
        return;
    }
    if (result == LoadProbe::Result::Answered) {
        // A 404, a 204, a superseded navigation: what the page shows is the
        // server's answer. Only a view left with nothing is not.
        const QUrl shown = page()->url();
        // Unless it was the student's refresh, which the server did not see
        // (a link down for a moment): that one is not lost, it goes again.
        const bool pageAnswer = httpStatus >= 200 && httpStatus < 400 && httpStatus != 204;
        if (m_navigationIsRefresh && pageAnswer) {
            m_navigationIsRefresh = false;
            qCDebug(lcWindow) << "cpp: the refresh did not get through, loading again:" << WebOrigin::toString(m_loadTarget);
            page()->load(m_loadTarget);
            return;
        }
        if (!shown.isEmpty() && shown != QUrl(QStringLiteral("about:blank")))
            return;
        result = LoadProbe::Result::Unreachable;
    }
    showOfflinePage(m_loadTarget, result, httpStatus);
}

void BridgeView::showOfflinePage(const QUrl &target, LoadProbe::Result result, int httpStatus)
{
    qCDebug(lcWindow) << "cpp: page failed to load, showing the offline page:" << WebOrigin::toString(target)
             << "reason:" << kindName(result) << "status:" << httpStatus;
    m_offlineShown = true;
    m_offlineTarget = target;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("kind"), kindName(result));
    if (result == LoadProbe::Result::ServerError)
        query.addQueryItem(QStringLiteral("status"), QString::number(httpStatus));
    query.addQueryItem(QStringLiteral("place"), m_showsLesson ? QStringLiteral("lesson") : QStringLiteral("study"));
    query.addQueryItem(QStringLiteral("url"),
                       QString::fromUtf8(QUrl::toPercentEncoding(target.toString(QUrl::FullyEncoded))));
    QUrl offline(QString::fromLatin1(offlinePageUrl));
    offline.setQuery(query);
    // Into the page that failed, which keeps its session storage: a document
    // of ours, without the bridge, that does not taint the page.
    page()->load(offline);
    scheduleRetry();
}

void BridgeView::scheduleRetry()
{
    const int last = int(sizeof(retryDelaysMs) / sizeof(retryDelaysMs[0])) - 1;
    m_retryTimer->start(retryDelaysMs[qMin(m_retryRound, last)]);
    ++m_retryRound;
}

void BridgeView::stopRetrying()
{
    m_retryTimer->stop();
    m_probe->cancel();
}
