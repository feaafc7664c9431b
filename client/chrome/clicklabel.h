#pragma once

#include <QLabel>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

// A label that reports any mouse release on it; receivers tell their labels
// apart by the pointer that the signal carries.
//
// Given a focus policy it is also a keyboard button: Space presses it, and
// while it has the focus it draws a frame inside its border. Screen readers
// see it as a button that can be pressed.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(QWidget *parent = nullptr);

    // What a click does, for the keyboard and for assistive tools; a
    // disabled label does nothing, as it gets no mouse release either.
    void click();

signals:
    void clickLabel(ClickLabel *object);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Space went down on this label; the click comes with its release, as
    // on a push button.
    bool m_spaceDown = false;
};
