#pragma once

#include <QColor>
#include <QPixmap>
#include <QToolButton>

class QEvent;
class QMouseEvent;
class QPaintEvent;

// Borderless tool button whose face is one frame of a four-frame sprite
// sheet (normal, hovered, pressed, disabled) that follows the pointer.
class MToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit MToolButton(QWidget *parent = nullptr);
    ~MToolButton() override;

    void setPixmap(const QPixmap &pixmap);
    void setButtonEnabled(bool enabled);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showFace(const QPixmap &enabledFace);

    QPixmap m_normalPixmap;
    QPixmap m_hoverPixmap;
    QPixmap m_pressedPixmap;
    QPixmap m_disabledPixmap;
    int m_state = 0; // 0 outside, 1 hovered, 2 pressed
    QColor m_textColor;
};
