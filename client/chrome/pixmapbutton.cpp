#include "pixmapbutton.h"

#include <QMouseEvent>
#include <QPainter>

#include "spritesheet.h"

PixmapButton::PixmapButton(QWidget *parent)
    : QPushButton(parent)
    , m_textColor(QStringLiteral("#646464"))
{
    setCursor(Qt::PointingHandCursor);
}

PixmapButton::~PixmapButton() = default;

void PixmapButton::setPixmap(const QPixmap &pixmap)
{
    const SpriteSheet frames = SpriteSheet::cut(pixmap);
    m_normalPixmap = frames.normal;
    m_hoverPixmap = frames.hovered;
    m_pressedPixmap = frames.pressed;
    m_disabledPixmap = frames.disabled;
    m_currentPixmap = m_normalPixmap;
    setFixedSize(m_normalPixmap.size());
    update();
}

void PixmapButton::enterEvent(QEvent *event)
{
    m_currentPixmap = m_hoverPixmap;
    m_currentTextColor = m_textColor;
    update();
    emit enter();
    QWidget::enterEvent(event);
}

void PixmapButton::leaveEvent(QEvent *event)
{
    m_currentPixmap = m_normalPixmap;
    m_currentTextColor = m_textColor;
    update();
    emit leave();
    QWidget::leaveEvent(event);
}

void PixmapButton::mousePressEvent(QMouseEvent *event)
{
    m_currentPixmap = m_pressedPixmap;
    // Nothing sets a pressed caption colour; the normal one stands in.
    m_currentTextColor = m_pressedTextColor.isValid() ? m_pressedTextColor : m_textColor;
    update();
    QAbstractButton::mousePressEvent(event);
}

void PixmapButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_currentPixmap = m_hoverPixmap;
    m_currentTextColor = m_textColor;
    update();
    QAbstractButton::mouseReleaseEvent(event);
}

void PixmapButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (!isEnabled()) {
        m_currentTextColor = QColor(QStringLiteral("#9b9a9a"));
        m_currentPixmap = m_disabledPixmap;
    } else if (m_currentPixmap.cacheKey() == m_disabledPixmap.cacheKey()
               && !m_disabledPixmap.isNull()) {
        // Enabled again with no pointer event since: leave the disabled face.
        m_currentPixmap = m_normalPixmap;
        m_currentTextColor = m_textColor;
    }

    QPainter painter(this);
    if (!m_currentPixmap.isNull())
        painter.drawPixmap(rect(), m_currentPixmap);
    if (!text().isEmpty()) {
        painter.setPen(m_currentTextColor.isValid() ? m_currentTextColor : m_textColor);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}
