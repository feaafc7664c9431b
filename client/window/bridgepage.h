#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include "logthrottle.h"

class QWebChannel;

// A page that answers "cpp" only while it shows a trusted document: one of
// the service's web origins, or the one origin its view was opened for.
//
// The engine gives every main-frame document the transport of whatever
// channel the page holds when the document is created, and a page that is
// handed a channel later gets it at once. So the channel is chosen when a
// navigation is asked for: the bridge's channel for a trusted target, an
// empty one for any other. A page that has shown a foreign document never
// gets the bridge's channel again, since that document would hold the
// transport until the next one commits; a trusted target is then opened in a
// fresh page instead (reopenRequested).
//
// Frames are another way in: the engine runs with web security off and all
// frames of a page in one renderer, so any frame can reach its parent's
// transport. While the page may carry the bridge it loads no frame of a
// foreign origin, refused both where a frame's navigation is asked for and
// where its request would leave.
class BridgePage : public QWebEnginePage
{
    Q_OBJECT

public:
    // A page's console lines that reach the log: this many per interval.
    static constexpr int consoleLinesPerInterval = 20;
    static constexpr int consoleIntervalMsec = 10000;

    BridgePage(QWebChannel *bridgeChannel, QWebChannel *emptyChannel, const QUrl &vouchedOrigin,
               QObject *parent);

    bool isTrusted(const QUrl &url) const;
    // Whether a frame inside this page may go to url; writes the refusal
    // line when not.
    bool allowFrame(const QUrl &url);
    // The last trusted document shown, or the first one asked for: where a
    // fresh page starts again after this one was lost.
    QUrl lastTrustedUrl() const { return m_lastTrustedUrl; }
    // A foreign document has been shown here: the page never carries the
    // bridge again.
    bool isTainted() const { return m_tainted; }
    static bool isClientDocument(const QUrl &url);
    // A page of its own window: a foreign web address is not loaded here
    // but handed on (foreignLinkRequested).
    void setForeignLinksOutside(bool outside) { m_foreignLinksOutside = outside; }

signals:
    void reopenRequested(const QUrl &url);
    // A main-frame navigation to url is under way (also each redirect hop).
    void mainFrameNavigation(const QUrl &url);
    void foreignLinkRequested(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // The page's text is quoted, escaped and cut, and a page that logs
    // without end is held to its budget: the engine's own handling would
    // write whatever the page sends, as it sends it.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    // window.open and target=_blank: a window of the client's own.
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    bool isOwnFrame(const QUrl &url) const;
    void onUrlChanged(const QUrl &url);
    void onLoadFinished();

    QWebChannel *m_bridgeChannel;
    QWebChannel *m_emptyChannel;
    QUrl m_vouchedOrigin;
    QUrl m_lastTrustedUrl;
    // A foreign document has been committed in this page.
    bool m_tainted;
    LogBudget m_consoleBudget;
    bool m_foreignLinksOutside;
};
