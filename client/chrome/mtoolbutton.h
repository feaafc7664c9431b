#pragma once

#include <QColor>
#include <QPixmap>
#include <QToolButton>

#include "spritesheet.h"

class QEvent;
class QFocusEvent;
class QKeyEvent;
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
    // Whether it has the focus because the student moved it there with Tab
    // (kept while the window is away), not because the toolkit parked it.
    bool focusedByKeyboard() const { return hasFocus() && m_keyboardFocus; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setFace(Face face);
    QRect shownRect() const;

    SpriteSheet m_faces;
    // Follows the pointer (outside, over the button, pressing it) even while
    // disabled, so that enabling again shows where the pointer is.
    Face m_face = Face::Normal;
    QColor m_textColor;
    bool m_keyboardFocus = false;
};
