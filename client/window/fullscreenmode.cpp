/*
 * Takes the main window into fullscreen and back, at a page's request or with F11. Both ways meet
 * in enter(), which saves margins, geometry and the maximised state before changing them, and in
 * leave(), which puts them back. m_active guards the pair, m_byPage records whether the page has
 * to be told at the end, and m_view is the view concerned. Escape, the page's own exit, a replaced
 * page and a destroyed view all end in leave() too.
 */
#include "fullscreenmode.h"

#include <QBoxLayout>
#include <QDebug>
#include <QMainWindow>
#include <QShortcut>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include "bridgepage.h"
#include "bridgeview.h"
#include "weborigin.h"
#include "windowframehelper.h"
#include "windowlog.h"

FullScreenMode::FullScreenMode(QMainWindow *window, QWidget *titleBar, QBoxLayout *frameLayout,
                               WindowFrameHelper *frameHelper, ViewOnShow viewOnShow)
    : QObject(window)
    , m_window(window)
    , m_titleBar(titleBar)
    , m_frameLayout(frameLayout)
    , m_frameHelper(frameHelper)
    , m_viewOnShow(std::move(viewOnShow))
    , m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), window))
    , m_active(false)
    , m_byPage(false)
    , m_wasMaximised(false)
{
    // Escape is the page's own key except in fullscreen.
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &FullScreenMode::leave);
    auto *f11 = new QShortcut(QKeySequence(Qt::Key_F11), window);
    connect(f11, &QShortcut::activated, this, &FullScreenMode::toggle);
}

void FullScreenMode::watch(QWebEngineView *view)
{
    // The live room's view is named again each time the lesson shows.
    if (!view || view->property("zelFullScreenWatched").toBool())
        return;
    view->setProperty("zelFullScreenWatched", true);
    watchPage(view);
    if (auto *bridgeView = qobject_cast<BridgeView *>(view)) {
        connect(bridgeView, &BridgeView::renderWidgetShown, this, [this, bridgeView] {
            // A page that replaced the one in fullscreen knows nothing of it.
            if (m_active && m_byPage && m_view == bridgeView)
                leave();
            watchPage(bridgeView);
        });
    }
    // QPointers are cleared before destroyed is emitted, so a null m_view means that the
    // fullscreen view itself has gone; the end of another view changes nothing.
    connect(view, &QObject::destroyed, this, [this] {
        if (m_active && !m_view)
            leave();
    });
}

void FullScreenMode::watchPage(QWebEngineView *view)
{
    // The signal belongs to the page, not the view, so a replacement page needs its own
    // connection. The unique flag keeps repeated calls for the same page from running
    // onRequested() twice.
    connect(view->page(), &QWebEnginePage::fullScreenRequested, this, &FullScreenMode::onRequested,
            Qt::UniqueConnection);
}

void FullScreenMode::onRequested(QWebEngineFullScreenRequest request)
{
    auto *page = qobject_cast<BridgePage *>(sender());
    // A page that is not a BridgePage leaves view null, so its wish to enter is refused below.
    QWebEngineView *view = page ? qobject_cast<QWebEngineView *>(page->view()) : nullptr;
    if (!request.toggleOn()) {
        // Leaving is accepted from any page, even when nothing is active, but the window follows
        // only if the request comes from the view in fullscreen.
        request.accept();
        if (m_active && m_view == view)
            leave();
        return;
    }
    // Only the service's own pages may take the whole screen: a foreign one
    // could dress itself up as anything there.
    if (!page || !view || !page->isTrusted(request.origin()) || !page->isTrusted(page->url())
        || view != m_viewOnShow()) {
        qCDebug(lcWindow) << "fullscreen: refused for" << WebOrigin::toString(request.origin());
        request.reject();
        return;
    }
    qCDebug(lcWindow) << "fullscreen: entered by" << WebOrigin::toString(request.origin());
    request.accept();
    enter(view, true);
}

void FullScreenMode::toggle()
{
    if (m_active) {
        leave();
        return;
    }
    // With no view on show, F11 does nothing.
    if (QWebEngineView *view = m_viewOnShow()) {
        qCDebug(lcWindow) << "fullscreen: entered by the student";
        enter(view, false);
    }
}

void FullScreenMode::enter(QWebEngineView *view, bool byPage)
{
    if (m_active) {
        // The page takes over a fullscreen the student started.
        m_byPage = m_byPage || byPage;
        return;
    }
    m_active = true;
    m_byPage = byPage;
    m_view = view;
    // Read before the title bar hides and the window grows; afterwards these calls would give the
    // fullscreen state.
    m_wasMaximised = m_window->isMaximized();
    m_savedGeometry = m_window->geometry();
    m_savedMargins = m_frameLayout->contentsMargins();
    m_titleBar->hide();
    m_frameLayout->setContentsMargins(0, 0, 0, 0);
    m_frameHelper->setMovable(false);
    m_frameHelper->setResizable(false);
    m_escape->setEnabled(true);
    m_window->showFullScreen();
    view->setFocus(Qt::OtherFocusReason);
}

void FullScreenMode::leave()
{
    if (!m_active)
        return;
    // Cleared before the page is told: the exit request that it may send in answer then finds
    // nothing active and is merely accepted.
    m_active = false;
    m_escape->setEnabled(false);
    // A copy, because m_view is cleared now while the view is still needed for the exit action and
    // the focus; as a QPointer it also notices if the view goes meanwhile.
    QPointer<QWebEngineView> view = m_view;
    m_view.clear();
    // A fullscreen started with F11 alone is unknown to the page, so there is nothing for it to
    // leave.
    if (m_byPage && view)
        view->page()->triggerAction(QWebEnginePage::ExitFullScreen);
    m_byPage = false;
    qCDebug(lcWindow) << "fullscreen: left";
    m_titleBar->show();
    m_frameLayout->setContentsMargins(m_savedMargins);
    // Moving and resizing come back only for a normal window; one that returns to maximised keeps
    // both off.
    m_frameHelper->setMovable(!m_wasMaximised);
    m_frameHelper->setResizable(!m_wasMaximised);
    if (m_wasMaximised) {
        m_window->showMaximized();
    } else {
        m_window->showNormal();
        restoreGeometry();
        // The window manager puts back a place of its own as it leaves
        // fullscreen; ours comes after it.
        QTimer::singleShot(100, this, [this] {
            // Within the 100 ms the window may have been maximised or gone fullscreen again, and
            // the old geometry must not be forced on it then.
            if (!m_active && !m_window->isMaximized())
                restoreGeometry();
        });
    }
    if (view)
        view->setFocus(Qt::OtherFocusReason);
}

void FullScreenMode::restoreGeometry()
{
    // Skips the request when the window is already in place, as the delayed second call may find
    // it.
    if (m_window->geometry() != m_savedGeometry)
        m_window->setGeometry(m_savedGeometry);
}
