/*
 * Paints one frame of a sprite sheet with a centred caption in place of the style's button.
 * Pointer events store a frame and a caption colour through setFace() and ask for a repaint.
 * paintEvent() has the last word, since it replaces both while the button is disabled.
 */
#include "pixmapbutton.h"

#include <QMouseEvent>
#include <QPainter>

PixmapButton::PixmapButton(QWidget *parent)
    : QPushButton(parent)
    , m_textColor(QStringLiteral("#646464"))
{
    setCursor(Qt::PointingHandCursor);
}

PixmapButton::~PixmapButton() = default;

void PixmapButton::setPixmap(const QPixmap &pixmap)
{
    m_faces = SpriteSheet(pixmap);
    m_face = Face::Normal;
    // The widget takes the size of a single frame, not of the whole sheet, and layouts cannot
    // stretch it.
    setFixedSize(SpriteSheet::logicalSize(m_faces.face(Face::Normal)));
    update();
}

void PixmapButton::setFace(Face face, const QColor &textColor)
{
    m_face = face;
    m_currentTextColor = textColor;
    update();
}

void PixmapButton::enterEvent(QEvent *event)
{
    setFace(Face::Hovered, m_textColor);
    emit enter();
    QWidget::enterEvent(event);
}

void PixmapButton::leaveEvent(QEvent *event)
{
    setFace(Face::Normal, m_textColor);
    emit leave();
    QWidget::leaveEvent(event);
}

void PixmapButton::mousePressEvent(QMouseEvent *event)
{
    // Nothing sets a pressed caption colour; the normal one stands in.
    setFace(Face::Pressed, m_pressedTextColor.isValid() ? m_pressedTextColor : m_textColor);
    QAbstractButton::mousePressEvent(event);
}

void PixmapButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Set before the base handler emits clicked(), so a slot that calls setPixmap() keeps its
    // Normal face.
    setFace(Face::Hovered, m_textColor);
    QAbstractButton::mouseReleaseEvent(event);
}

void PixmapButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (!isEnabled()) {
        // Decided while painting, so a face that the pointer sets while the button is disabled
        // never shows.
        m_currentTextColor = QColor(QStringLiteral("#9b9a9a"));
        m_face = Face::Disabled;
    } else if (m_face == Face::Disabled) {
        // Enabled again with no pointer event since: leave the disabled face.
        m_face = Face::Normal;
        m_currentTextColor = m_textColor;
    }

    QPainter painter(this);
    const QPixmap &face = m_faces.face(m_face);
    if (!face.isNull())
        painter.drawPixmap(rect(), face);
    if (!text().isEmpty()) {
        painter.setPen(m_currentTextColor.isValid() ? m_currentTextColor : m_textColor);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}
