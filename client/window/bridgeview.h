#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QVector>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "loadprobe.h"

class QChildEvent;
class QContextMenuEvent;
class QResizeEvent;
class QTimer;
class QWebChannel;
class ErrorPage;

// The view both pages show: plug-ins on, the bridge published as "cpp" to
// trusted documents only (BridgePage). vouchedOrigin is trusted besides the
// service's own origins: the origin of a lesson a service page asked for.
//
// A page whose renderer ends loads its last trusted address again, at most
// three times a minute; after that the view shows the client's own error
// page until the user retries.
//
// A main-frame load that fails because the server cannot be reached, does
// not answer in time or answers 5xx gives way to the client's offline page
// (a local document, without the bridge). The view keeps asking the server
// after 1, 2, 4 and then every 5 s, and opens the address again once it
// answers; the page's own "重试" does that at once, and so does the news
// that the service answers again (ServiceLink).
//
// The student's refresh, and any load while the service is known to be
// unreachable, has its server asked after 2 s already: the offline page
// shows within 5 s instead of after the 20 s stall bound. A refresh that
// failed while the server answers by then is loaded once more.
//
// Recovering keeps the page, and with it the session storage that holds
// the student's login; only a page that has shown a foreign document is
// replaced by a fresh one.
class BridgeView : public QWebEngineView
{
    Q_OBJECT

public:
    enum class LocalStorage { On, Off };

    BridgeView(LocalStorage localStorage, const QUrl &vouchedOrigin, QWidget *parent);
    ~BridgeView() override;

    // The student's reload: the page on show, or from the error page the
    // retry its button would start.
    void reloadPage();

    // A lesson view: its offline page says that the lesson is reconnecting.
    void setShowsLesson(bool lesson) { m_showsLesson = lesson; }
    // A view of its own window: foreign web addresses are handed on
    // (foreignLinkRequested) instead of loaded.
    void setForeignLinksOutside(bool outside);

signals:
    // The engine's render widget, which takes the view's keys, has shown: the
    // first one a moment after the page, and a fresh one for every page that
    // replaces another (a crash, a retry, a reopen).
    void renderWidgetShown();
    void foreignLinkRequested(const QUrl &url);
    // The page on show is on its way to a trusted address.
    void trustedNavigation();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum class ProbeFor { Failure, Stall, Retry };

    static bool isOfflinePage(const QUrl &url);
    void openFreshPage();
    void replacePage();
    void reopen(const QUrl &url);
    void recover(const QUrl &url);
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status,
                                   int exitCode);
    void onRetryClicked();
    void onMainFrameNavigation(const QUrl &url);
    void onLoadFinished(bool ok);
    void onLoadTimedOut();
    void onProbeFinished(LoadProbe::Result result, int httpStatus);
    void startProbe(ProbeFor kind, const QUrl &url);
    void showOfflinePage(const QUrl &target, LoadProbe::Result result, int httpStatus);
    void scheduleRetry();
    void stopRetrying();

    QWebChannel *m_bridgeChannel;
    QWebChannel *m_emptyChannel;
    QUrl m_vouchedOrigin;
    LocalStorage m_localStorage;
    // What the pages replaced so far knew of their last trusted document.
    QUrl m_lastTrustedUrl;
    ErrorPage *m_errorPage;
    QElapsedTimer m_clock;
    // When the view last reopened a crashed page, on m_clock.
    QVector<qint64> m_reopenTimes;

    bool m_showsLesson;
    bool m_foreignLinksOutside;
    // Where the main frame of the page on show is going.
    QUrl m_loadTarget;
    // A load that has not finished in time has its server asked whether it
    // answers at all.
    QTimer *m_loadWatchdog;
    LoadProbe *m_probe;
    ProbeFor m_probeFor;
    // The navigation on its way: the student's refresh, and whether it is
    // watched with the short stall bound.
    bool m_refreshAsked;
    bool m_navigationIsRefresh;
    bool m_quickCheck;
    // The offline page is on show (or on its way), standing for
    // m_offlineTarget; retried by m_retryTimer.
    bool m_offlineShown;
    QUrl m_offlineTarget;
    QTimer *m_retryTimer;
    int m_retryRound;
};
