#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QVector>
#include <QWebEnginePage>
#include <QWebEngineView>

class QChildEvent;
class QResizeEvent;
class QWebChannel;
class ErrorPage;

// The view both pages show: plug-ins on, the bridge published as "cpp" to
// trusted documents only (BridgePage). vouchedOrigin is trusted besides the
// service's own origins: the origin of a lesson a service page asked for.
//
// A page whose renderer ends is replaced by a fresh one on its last trusted
// address, at most three times a minute; after that the view
// shows the client's own error page until the user retries.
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

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void openFreshPage();
    void replacePage();
    void reopen(const QUrl &url);
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status,
                                   int exitCode);
    void onRetryClicked();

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
};
