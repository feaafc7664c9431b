#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>

#include "spritesheet.h"

class QEvent;
class QMouseEvent;
class QPaintEvent;

// Push button that paints only the current frame of a four-frame sprite
// sheet (normal, hovered, pressed, disabled), without any bevel.
class PixmapButton : public QPushButton
{
    Q_OBJECT

public:
    explicit PixmapButton(QWidget *parent = nullptr);
    ~PixmapButton() override;

    void setPixmap(const QPixmap &pixmap);

signals:
    void enter();
    void leave();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setFace(Face face, const QColor &textColor);

    SpriteSheet m_faces;
    Face m_face = Face::Normal; // the frame that paintEvent draws
    QColor m_currentTextColor;
    QColor m_textColor;
    QColor m_pressedTextColor;
};
