#include "clicklabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMetaType>
#include <QMouseEvent>
#include <QPainter>

#include "focusring.h"

namespace {

// A label with the role and the press action of a button, so that a
// screen reader says "button" and can press it.
class ClickLabelAccessible : public QAccessibleWidget
{
public:
    explicit ClickLabelAccessible(ClickLabel *label)
        : QAccessibleWidget(label, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            label()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    ClickLabel *label() const { return static_cast<ClickLabel *>(widget()); }
};

QAccessibleInterface *clickLabelAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("ClickLabel") && object && object->isWidgetType())
        return new ClickLabelAccessible(static_cast<ClickLabel *>(object));
    return nullptr;
}

} // namespace

ClickLabel::ClickLabel(QWidget *parent)
    : QLabel(parent)
{
    // A connection by signature, or a queued one, needs the pointer type known by name.
    static const int registered = qRegisterMetaType<ClickLabel *>("ClickLabel*");
    Q_UNUSED(registered)
    static const bool accessible = (QAccessible::installFactory(clickLabelAccessible), true);
    Q_UNUSED(accessible)
}

void ClickLabel::click()
{
    if (isEnabled())
        emit clickLabel(this);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    // Any button counts; the label is the dialogs' button.
    emit clickLabel(this);
}

void ClickLabel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            m_spaceDown = true;
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickLabel::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_spaceDown) {
        m_spaceDown = false;
        event->accept();
        click();
        return;
    }
    QLabel::keyReleaseEvent(event);
}

void ClickLabel::focusOutEvent(QFocusEvent *event)
{
    // Space released elsewhere is no click here.
    m_spaceDown = false;
    QLabel::focusOutEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The style sheets give the labels a border and a hover colour but no
    // focus: a white ring inside the border shows where Space and Enter go.
    QPainter painter(this);
    drawFocusRing(painter, rect(), 3);
}
