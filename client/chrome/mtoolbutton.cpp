#include "mtoolbutton.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include "spritesheet.h"

namespace {

// The same frame for the enabled and disabled modes: the sheet already has
// its own disabled face, which the style must not grey out a second time.
QIcon faceIcon(const QPixmap &face)
{
    QIcon icon;
    if (face.isNull())
        return icon;
    icon.addPixmap(face, QIcon::Normal);
    icon.addPixmap(face, QIcon::Active);
    icon.addPixmap(face, QIcon::Disabled);
    return icon;
}

} // namespace

MToolButton::MToolButton(QWidget *parent)
    : QToolButton(parent)
    , m_textColor(QStringLiteral("#646464"))
{
    setStyleSheet(QStringLiteral("QToolButton{border:0px;}"));
}

MToolButton::~MToolButton() = default;

void MToolButton::setPixmap(const QPixmap &pixmap)
{
    const SpriteSheet frames = SpriteSheet::cut(pixmap);
    m_normalPixmap = frames.normal;
    m_hoverPixmap = frames.hovered;
    m_pressedPixmap = frames.pressed;
    m_disabledPixmap = frames.disabled;

    if (!m_normalPixmap.isNull()) {
        setFixedSize((pixmap.width() - 4) / 4 + 4, pixmap.height() + 6);
        setIcon(faceIcon(m_normalPixmap));
        setIconSize(m_normalPixmap.size());
    }
    setIcon(faceIcon(m_normalPixmap));
}

void MToolButton::setButtonEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    if (!isEnabled()) {
        setIcon(faceIcon(m_disabledPixmap));
        return;
    }
    switch (m_state) {
    case 1:
        setIcon(faceIcon(m_hoverPixmap));
        break;
    case 2:
        setIcon(faceIcon(m_pressedPixmap));
        break;
    default:
        setIcon(faceIcon(m_normalPixmap));
        break;
    }
}

void MToolButton::showFace(const QPixmap &enabledFace)
{
    setIcon(faceIcon(isEnabled() ? enabledFace : m_disabledPixmap));
}

void MToolButton::mousePressEvent(QMouseEvent *event)
{
    m_state = 2;
    showFace(m_pressedPixmap);
    QToolButton::mousePressEvent(event);
}

void MToolButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_state = 1;
    showFace(m_hoverPixmap);
    QToolButton::mouseReleaseEvent(event);
}

void MToolButton::mouseMoveEvent(QMouseEvent *event)
{
    // Swallowed so that a drag starting on a title-bar button never reaches
    // the frameless window behind it.
    event->accept();
}

void MToolButton::enterEvent(QEvent *event)
{
    m_state = 1;
    showFace(m_hoverPixmap);
    if (isEnabled())
        setCursor(Qt::PointingHandCursor);
    QToolButton::enterEvent(event);
}

void MToolButton::leaveEvent(QEvent *event)
{
    m_state = 0;
    showFace(m_normalPixmap);
    setCursor(Qt::OpenHandCursor);
    QToolButton::leaveEvent(event);
}

void MToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (text().isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(m_textColor);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
