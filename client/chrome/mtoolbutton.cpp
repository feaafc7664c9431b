#include "mtoolbutton.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "focusring.h"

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
    m_faces = SpriteSheet(pixmap);
    const QPixmap &normal = m_faces.face(Face::Normal);
    if (!normal.isNull()) {
        // Logical pixels: a sheet drawn for scale 2 gives the button the size
        // of its plain drawing.
        const QSize sheet = SpriteSheet::logicalSize(pixmap);
        setFixedSize((sheet.width() - 4) / 4 + 4, sheet.height() + 6);
        setIconSize(SpriteSheet::logicalSize(normal));
    }
    setIcon(faceIcon(normal));
}

void MToolButton::setButtonEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    setFace(m_face);
}

void MToolButton::setFace(Face face)
{
    m_face = face;
    setIcon(faceIcon(m_faces.face(isEnabled() ? face : Face::Disabled)));
}

void MToolButton::mousePressEvent(QMouseEvent *event)
{
    setFace(Face::Pressed);
    QToolButton::mousePressEvent(event);
}

void MToolButton::mouseReleaseEvent(QMouseEvent *event)
{
    setFace(Face::Hovered);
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
    setFace(Face::Hovered);
    if (isEnabled())
        setCursor(Qt::PointingHandCursor);
    QToolButton::enterEvent(event);
}

void MToolButton::leaveEvent(QEvent *event)
{
    setFace(Face::Normal);
    setCursor(Qt::OpenHandCursor);
    QToolButton::leaveEvent(event);
}

void MToolButton::keyPressEvent(QKeyEvent *event)
{
    // Space is the button's own key; Enter presses it too, as in the prompts.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void MToolButton::focusInEvent(QFocusEvent *event)
{
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        m_keyboardFocus = true;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        // The same focus coming back with the window or after a menu.
        break;
    default:
        m_keyboardFocus = false;
    }
    QToolButton::focusInEvent(event);
}

QRect MToolButton::shownRect() const
{
    // A button that reaches past its parent (the page tabs stand 3 px above
    // the title bar) shows its ring whole within the part that is seen.
    const QWidget *parent = parentWidget();
    if (!parent || isWindow())
        return rect();
    const QRect shown = rect().intersected(parent->rect().translated(-pos()));
    return shown.isEmpty() ? rect() : shown;
}

void MToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    if (!text().isEmpty()) {
        painter.setPen(m_textColor);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    // Only Tab gives these buttons the focus (a click does not): the ring
    // shows a keyboard user where Space and Enter go. A window activated
    // before its page can take the keys parks them here for a moment: no ring.
    if (focusedByKeyboard())
        drawFocusRing(painter, shownRect(), 1);
}
