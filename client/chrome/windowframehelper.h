#pragma once

#include <QObject>

class QEvent;
class QWidget;
class WindowFrameHelperPrivate;

// Moves and resizes frameless top-level widgets by dragging, and shows the
// resize cursors on their edges. It only watches events; the managed widget
// still receives every one of them.
class WindowFrameHelper : public QObject
{
public:
    explicit WindowFrameHelper(QObject *parent = nullptr);
    ~WindowFrameHelper() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    void attachWidget(QWidget *widget);
    void detachWidget(QWidget *widget);

    void setMovable(bool movable);
    bool isMovable() const;
    void setResizable(bool resizable);
    bool isResizable() const;
    void setRubberBandOnMove(bool on);
    bool rubberBandOnMove() const;
    void setRubberBandOnResize(bool on);
    bool rubberBandOnResize() const;

    // One margin for every helper in the process.
    void setResizeMargin(int margin);
    int resizeMargin() const;

private:
    Q_DISABLE_COPY(WindowFrameHelper)

    WindowFrameHelperPrivate *d;
};
