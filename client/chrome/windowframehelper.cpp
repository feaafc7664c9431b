/*
 * Takes the native frame off attached widgets and lets the mouse move and resize them instead.
 * attachWidget makes one FrameWidgetState per widget and installs the helper as its event filter;
 * eventFilter looks up the record and hands it the mouse, leave and hover events. A press fixes
 * the grabbed edge and the drag offset, which the following moves use until the release. The
 * records read the options from their helper's shared private object, so a change reaches widgets
 * already attached.
 */
#include "windowframehelper.h"
#include "windowframehelper_p.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

// Static, so one margin applies to the widgets of every helper.
int WindowFrameHelperPrivate::resizeMargin = 5;

void FrameEdgeHit::reset()
{
    any = false;
    left = false;
    right = false;
    top = false;
    bottom = false;
    topLeft = false;
    bottomLeft = false;
    topRight = false;
    bottomRight = false;
}

// Both ends of each band count. For a frame at x 100, 400 wide, with margin 5, left is 100 to 105
// and right is 495 to 500. A frame no wider than twice the margin can hit left and right at once.
void FrameEdgeHit::compute(const QPoint &point, const QRect &frame)
{
    const int px = point.x();
    const int py = point.y();
    const int fx = frame.x();
    const int fy = frame.y();
    const int fw = frame.width();
    const int fh = frame.height();
    const int m = WindowFrameHelperPrivate::resizeMargin;

    left = px >= fx && px <= fx + m;
    right = px >= fx + fw - m && px <= fx + fw;
    top = py >= fy && py <= fy + m;
    bottom = py >= fy + fh - m && py <= fy + fh;
    topLeft = top && left;
    bottomLeft = bottom && left;
    topRight = top && right;
    bottomRight = bottom && right;
    any = left || right || top || bottom;
}

FrameWidgetState::FrameWidgetState(WindowFrameHelperPrivate *d, QWidget *widget)
    : m_d(d)
    , m_widget(widget)
    , m_savedFlags(widget->windowFlags())
{
    // The original flags were saved in the initializer list, before they are replaced below; the
    // destructor needs them to give the frame back.
    const bool visible = widget->isVisible();
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over an edge beforehand.
    widget->setMouseTracking(true);
    // Replaces the window type too: this is what takes the native frame away.
    widget->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint);
    widget->setAttribute(Qt::WA_Hover, true);
    updateRubberBand();
    // Changing the flags hides a shown window.
    widget->setVisible(visible);
}

// Undoes the constructor, so the widget must still exist. Visibility is read first because setting
// the flags hides the window.
FrameWidgetState::~FrameWidgetState()
{
    const bool visible = m_widget->isVisible();
    m_widget->setMouseTracking(false);
    m_widget->setWindowFlags(m_savedFlags);
    m_widget->setAttribute(Qt::WA_Hover, false);
    m_widget->setVisible(visible);
    delete m_rubberBand;
    m_rubberBand = nullptr;
}

// Keeps a band exactly while one of the two modes wants it. Run at attach and again whenever
// either mode is set.
void FrameWidgetState::updateRubberBand()
{
    if (!m_d->rubberBandOnMove && !m_d->rubberBandOnResize) {
        delete m_rubberBand;
        m_rubberBand = nullptr;
        return;
    }
    if (!m_rubberBand) {
        // Top-level, so that it can stand outside the widget it stands for;
        // owned by this record.
        m_rubberBand = new QRubberBand(QRubberBand::Rectangle, nullptr);
    }
}

void FrameWidgetState::handleMousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_leftPressed = true;
    const QRect frame = m_widget->frameGeometry();
    // The edge is decided once, at the press, so a resize keeps its edge however far the pointer
    // strays.
    m_pressHit.compute(event->globalPos(), frame);
    m_dragOffset = event->globalPos() - frame.topLeft();

    const bool showBand = m_pressHit.any ? m_d->rubberBandOnResize : m_d->rubberBandOnMove;
    if (showBand && m_rubberBand) {
        m_rubberBand->setGeometry(frame);
        m_rubberBand->show();
    }
}

void FrameWidgetState::handleMouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_leftPressed = false;
    m_pressHit.reset();
    // With a band, the widget itself stays put during the drag and takes over the band's geometry
    // only here.
    if (m_rubberBand && m_rubberBand->isVisible()) {
        m_rubberBand->hide();
        m_widget->setGeometry(m_rubberBand->geometry());
    }
}

void FrameWidgetState::handleMouseMove(QMouseEvent *event)
{
    const QPoint p = event->globalPos();
    if (m_leftPressed) {
        // An edge press on a widget that may not be resized falls through to a move.
        if (m_d->resizable && m_pressHit.any)
            resizeTo(p);
        else if (m_d->movable)
            moveTo(p);
        return;
    }
    if (m_d->resizable)
        updateCursor(p);
}

// During a drag the pointer may run ahead of the window, so the cursor is kept while the button is
// down.
void FrameWidgetState::handleLeave(QEvent *event)
{
    Q_UNUSED(event)
    if (!m_leftPressed)
        m_widget->unsetCursor();
}

void FrameWidgetState::handleHoverMove(QHoverEvent *event)
{
    if (m_d->resizable)
        updateCursor(m_widget->mapToGlobal(event->pos()));
}

void FrameWidgetState::updateCursor(const QPoint &globalPos)
{
    if (m_widget->isFullScreen() || m_widget->isMaximized()) {
        if (m_cursorChanged)
            m_widget->unsetCursor();
        return;
    }

    // Kept apart from m_pressHit, so that hovering cannot change the edge of a running drag.
    m_hoverHit.compute(globalPos, m_widget->frameGeometry());
    // Corners come first: a corner hit also sets both of its sides, and testing those earlier
    // would show the wrong cursor. resizeTo keeps the same order.
    if (m_hoverHit.topLeft || m_hoverHit.bottomRight) {
        m_widget->setCursor(Qt::SizeFDiagCursor);
        m_cursorChanged = true;
    } else if (m_hoverHit.topRight || m_hoverHit.bottomLeft) {
        m_widget->setCursor(Qt::SizeBDiagCursor);
        m_cursorChanged = true;
    } else if (m_hoverHit.left || m_hoverHit.right) {
        m_widget->setCursor(Qt::SizeHorCursor);
        m_cursorChanged = true;
    } else if (m_hoverHit.top || m_hoverHit.bottom) {
        m_widget->setCursor(Qt::SizeVerCursor);
        m_cursorChanged = true;
    } else if (m_cursorChanged) {
        m_widget->unsetCursor();
        m_cursorChanged = false;
    }
}

void FrameWidgetState::moveTo(const QPoint &globalPos)
{
    // Keeps the grabbed point under the pointer: pressed at 150,120 in a frame at 100,100 the
    // offset is 50,20, so a pointer at 200,170 puts the window at 150,150.
    const QPoint target = globalPos - m_dragOffset;
    if (m_d->rubberBandOnMove && m_rubberBand)
        m_rubberBand->move(target);
    else
        m_widget->move(target);
}

void FrameWidgetState::resizeTo(const QPoint &globalPos)
{
    const bool onBand = m_d->rubberBandOnResize && m_rubberBand;
    // The band is a frameless top-level, so its geometry is its frame.
    const QRect origin = onBand ? m_rubberBand->geometry() : m_widget->frameGeometry();
    // Taken from the current geometry at each move, so edges that were not grabbed stay where they
    // are.
    int left = origin.left();
    int top = origin.top();
    int right = origin.right();
    int bottom = origin.bottom();
    const int minWidth = m_widget->minimumWidth();
    const int minHeight = m_widget->minimumHeight();

    // The pointer itself becomes the edge that was grabbed.
    if (m_pressHit.topLeft) {
        left = globalPos.x();
        top = globalPos.y();
    } else if (m_pressHit.bottomLeft) {
        left = globalPos.x();
        bottom = globalPos.y();
    } else if (m_pressHit.topRight) {
        right = globalPos.x();
        top = globalPos.y();
    } else if (m_pressHit.bottomRight) {
        right = globalPos.x();
        bottom = globalPos.y();
    } else if (m_pressHit.left) {
        left = globalPos.x();
    } else if (m_pressHit.right) {
        right = globalPos.x();
    } else if (m_pressHit.top) {
        top = globalPos.y();
    } else if (m_pressHit.bottom) {
        bottom = globalPos.y();
    }

    // Dragging an edge past the opposite one makes the rectangle invalid; that move is ignored and
    // the last geometry stays.
    QRect target(QPoint(left, top), QPoint(right, bottom));
    if (!target.isValid())
        return;

    // A dimension that would fall below the minimum keeps its last extent.
    if (target.width() < minWidth) {
        // An unchanged left edge means the right one was dragged, so that one goes back. With 100
        // to 499, a minimum of 200 and the right edge pulled to 250, the width would be 151, and
        // right returns to 499.
        if (left == origin.left())
            target.setRight(origin.right());
        else
            target.setLeft(origin.left());
    }
    // Checked apart from the width, so a corner drag can still change one dimension when the other
    // is refused.
    if (target.height() < minHeight) {
        if (top == origin.top())
            target.setBottom(origin.bottom());
        else
            target.setTop(origin.top());
    }

    if (onBand)
        m_rubberBand->setGeometry(target);
    else
        m_widget->setGeometry(target);
}

WindowFrameHelper::WindowFrameHelper(QObject *parent)
    : QObject(parent)
    , d(new WindowFrameHelperPrivate)
{
}

// Deleting the records restores the widgets' flags, so attached widgets must outlive the helper or
// be detached first. The private object goes last because the records point to it.
WindowFrameHelper::~WindowFrameHelper()
{
    // The event filters go with the QObject destructor.
    qDeleteAll(d->widgets);
    d->widgets.clear();
    delete d;
}

bool WindowFrameHelper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove: {
        // The cast relies on attachWidget, which installs this filter on widgets only.
        FrameWidgetState *state = d->widgets.value(static_cast<QWidget *>(watched));
        if (!state)
            break;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            state->handleMousePress(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonRelease:
            state->handleMouseRelease(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseMove:
            state->handleMouseMove(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::Leave:
            state->handleLeave(event);
            break;
        // Only HoverMove is left here, as the outer switch lets just these five types in.
        default:
            state->handleHoverMove(static_cast<QHoverEvent *>(event));
            break;
        }
        break;
    }
    default:
        break;
    }
    // Never consumed: the widget handles its own events as well.
    return false;
}

void WindowFrameHelper::attachWidget(QWidget *widget)
{
    // A second record for the same widget would save the frameless flags as the originals, and the
    // native frame could not be restored.
    if (!widget || d->widgets.contains(widget))
        return;
    // The filter is installed after the record is built, so events raised by changing the flags do
    // not pass through it.
    d->widgets.insert(widget, new FrameWidgetState(d, widget));
    widget->installEventFilter(this);
}

void WindowFrameHelper::detachWidget(QWidget *widget)
{
    // Null or a widget that was not attached yields no record, and nothing happens. The filter is
    // removed before the record is deleted, since restoring the flags raises events again.
    FrameWidgetState *state = d->widgets.take(widget);
    if (!state)
        return;
    widget->removeEventFilter(this);
    delete state;
}

void WindowFrameHelper::setMovable(bool movable)
{
    // Read at each mouse move, so it takes effect even in the middle of a drag.
    d->movable = movable;
}

bool WindowFrameHelper::isMovable() const
{
    return d->movable;
}

void WindowFrameHelper::setResizable(bool resizable)
{
    d->resizable = resizable;
}

bool WindowFrameHelper::isResizable() const
{
    return d->resizable;
}

void WindowFrameHelper::setRubberBandOnMove(bool on)
{
    d->rubberBandOnMove = on;
    // Creates or removes the bands of widgets already attached; later ones get theirs in the
    // record's constructor.
    for (FrameWidgetState *state : qAsConst(d->widgets))
        state->updateRubberBand();
}

bool WindowFrameHelper::rubberBandOnMove() const
{
    return d->rubberBandOnMove;
}

void WindowFrameHelper::setRubberBandOnResize(bool on)
{
    d->rubberBandOnResize = on;
    for (FrameWidgetState *state : qAsConst(d->widgets))
        state->updateRubberBand();
}

bool WindowFrameHelper::rubberBandOnResize() const
{
    return d->rubberBandOnResize;
}

void WindowFrameHelper::setResizeMargin(int margin)
{
    // Negative margins are ignored. Zero is accepted and still matches the frame's first column
    // and row, because the bands include both ends.
    if (margin < 0)
        return;
    WindowFrameHelperPrivate::resizeMargin = margin;
}

int WindowFrameHelper::resizeMargin() const
{
    return WindowFrameHelperPrivate::resizeMargin;
}
