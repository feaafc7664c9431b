#include "windowstate.h"

#include <QBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "fullscreenmode.h"
#include "titlebar.h"
#include "windowframehelper.h"
#include "windowplacement.h"

namespace {

// Moves and resizes come in bursts while the student drags.
const int stateSaveDelayMs = 500;

const Qt::WindowStates notPlain = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;

} // namespace

WindowState::WindowState(QWidget *window, QBoxLayout *frameLayout, WindowFrameHelper *frameHelper,
                         TitleBar *titleBar)
    : QObject(window)
    , m_window(window)
    , m_frameLayout(frameLayout)
    , m_frameHelper(frameHelper)
    , m_titleBar(titleBar)
    , m_fullScreen(nullptr)
    , m_saveTimer(new QTimer(this))
    , m_screenWatched(false)
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(stateSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &WindowState::saveWindowState);
}

void WindowState::placeOnScreen()
{
    WindowPlacement::State state;
    const bool restored = WindowPlacement::load(WindowPlacement::stateFilePath(), &state);
    QScreen *screen = restored ? WindowPlacement::screenFor(state.geometry) : m_window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // A minimum beyond the screen would push the title bar or the buttons off it.
    m_window->setMinimumSize(WindowPlacement::boundedSize(WindowPlacement::defaultMinimumSize(), available));
    QRect geometry = WindowPlacement::centred(WindowPlacement::defaultSize(), available);
    if (restored) {
        const QSize size = state.geometry.size().expandedTo(m_window->minimumSize());
        geometry = WindowPlacement::keptInside(QRect(state.geometry.topLeft(), size), available);
    }
    m_window->setGeometry(geometry);
    m_normalGeometry = geometry;
    // A first start on a screen smaller than the window opens maximised:
    // filling the screen unmaximised, the window's own maximise and restore
    // would change nothing to be seen. Restore then brings the fitted size.
    const bool firstStartTooBig = !restored && geometry.size() != WindowPlacement::defaultSize();
    if ((restored && state.maximised) || firstStartTooBig) {
        setMaximisedChrome(true);
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    }
}

void WindowState::toggleMaximised()
{
    if (m_window->isMaximized()) {
        setMaximisedChrome(false);
        m_window->showNormal();
    } else {
        setMaximisedChrome(true);
        m_window->showMaximized();
    }
}

void WindowState::setMaximisedChrome(bool maximised)
{
    m_frameLayout->setContentsMargins(maximised ? QMargins() : QMargins(4, 4, 4, 4));
    m_frameHelper->setMovable(!maximised);
    m_frameHelper->setResizable(!maximised);
    m_titleBar->setMaximised(maximised);
}

void WindowState::saveNow()
{
    m_saveTimer->stop();
    saveWindowState();
}

void WindowState::onMovedOrResized()
{
    // Only the plain state is the one to come back to; a maximised or
    // minimised window keeps the geometry it had before.
    if (m_window->windowState() & notPlain)
        return;
    m_normalGeometry = m_window->geometry();
    if (m_window->isVisible())
        m_saveTimer->start();
}

void WindowState::onShown()
{
    // The native window exists from the first show on.
    if (!m_screenWatched && m_window->windowHandle()) {
        m_screenWatched = true;
        connect(m_window->windowHandle(), &QWindow::screenChanged, this, &WindowState::fitToScreen);
    }
}

void WindowState::onStateChanged()
{
    if (m_window->isVisible())
        m_saveTimer->start();
}

void WindowState::fitToScreen(QScreen *screen)
{
    // Another monitor, maybe with another scale: the window and its title
    // bar must stay within reach there.
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    m_window->setMinimumSize(WindowPlacement::boundedSize(WindowPlacement::defaultMinimumSize(), available));
    if (m_window->windowState() & notPlain)
        return;
    const QRect fitted = WindowPlacement::keptInside(m_window->geometry(), available);
    if (fitted != m_window->geometry())
        m_window->setGeometry(fitted);
}

void WindowState::saveWindowState()
{
    WindowPlacement::State state;
    state.geometry = m_normalGeometry;
    state.maximised = (m_window->windowState() & Qt::WindowMaximized)
        || (m_fullScreen && m_fullScreen->restoresMaximised());
    WindowPlacement::save(WindowPlacement::stateFilePath(), state);
}
