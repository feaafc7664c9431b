/*
 * Holds what the frameless-window helper remembers: a table from managed widget to its drag state,
 * plus the switches that apply to the whole table. Each drag state is built with a pointer back to
 * that shared record and keeps two edge-hit results, one for the press and one for hovering.
 */
#pragma once

#include <QHash>
#include <QPoint>
#include <QRect>
#include <Qt>

class QEvent;
class QHoverEvent;
class QMouseEvent;
class QRubberBand;
class QWidget;
class WindowFrameHelperPrivate;

// Where a global point lies relative to a frame rectangle; both bounds of
// each band are inclusive, so a band spans margin + 1 positions.
struct FrameEdgeHit
{
    bool any = false;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;

    void reset();
    void compute(const QPoint &point, const QRect &frame);
};

// The drag state of one managed widget.
class FrameWidgetState
{
public:
    FrameWidgetState(WindowFrameHelperPrivate *d, QWidget *widget);
    ~FrameWidgetState();

    void handleMousePress(QMouseEvent *event);
    void handleMouseRelease(QMouseEvent *event);
    void handleMouseMove(QMouseEvent *event);
    void handleLeave(QEvent *event);
    void handleHoverMove(QHoverEvent *event);

    void updateRubberBand();

    QWidget *widget() const { return m_widget; }
    QRubberBand *rubberBand() const { return m_rubberBand; }

private:
    // A copy would hold the same raw rubber band pointer as the original.
    Q_DISABLE_COPY(FrameWidgetState)

    void updateCursor(const QPoint &globalPos);
    void moveTo(const QPoint &globalPos);
    void resizeTo(const QPoint &globalPos);

    WindowFrameHelperPrivate *m_d;
    // Null unless a band has been created, so test rubberBand() before using it.
    QRubberBand *m_rubberBand = nullptr;
    bool m_leftPressed = false;
    QWidget *m_widget;
    QPoint m_dragOffset;
    FrameEdgeHit m_pressHit;
    FrameEdgeHit m_hoverHit;
    bool m_cursorChanged = false;
    Qt::WindowFlags m_savedFlags;
};

class WindowFrameHelperPrivate
{
public:
    // The hash does not delete its values: removing an entry leaves its state allocated.
    QHash<QWidget *, FrameWidgetState *> widgets;
    bool movable = true;
    bool resizable = true;
    bool rubberBandOnResize = false;
    bool rubberBandOnMove = false;

    // Needs one definition outside the class.
    static int resizeMargin;
};
