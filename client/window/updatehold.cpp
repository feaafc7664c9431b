#include "updatehold.h"

#include <QDebug>
#include <QEvent>

#include "updatewidget.h"
#include "utils_gui.h"
#include "windowlog.h"

UpdateHold::UpdateHold(QObject *parent)
    : QObject(parent)
    , m_lessonOpen(false)
    , m_waiting(false)
    , m_releasing(false)
    , m_wasModal(false)
{
}

void UpdateHold::watch(UpdateWidget *dialog)
{
    if (m_dialog)
        m_dialog->removeEventFilter(this);
    setWaiting(false);
    m_dialog = dialog;
    dialog->installEventFilter(this);
    // A dialog that goes while it waits takes its notice with it.
    connect(dialog, &QObject::destroyed, this, [this] { setWaiting(false); });
}

void UpdateHold::setLessonOpen(bool open)
{
    m_lessonOpen = open;
    if (!open && m_waiting) {
        qCDebug(lcWindow) << "update: the lesson has ended, the offer shows now";
        release();
    }
}

void UpdateHold::release()
{
    if (!m_waiting || !m_dialog)
        return;
    m_releasing = true;
    // Shown again for real: on the screen, modal, with the keys.
    m_dialog->setAttribute(Qt::WA_DontShowOnScreen, false);
    m_dialog->hide();
    m_dialog->setAttribute(Qt::WA_ShowModal, m_wasModal);
    // Its native window was made off the screen, where no window manager
    // placed it: centred over the window it belongs to, as the prompts are.
    if (QWidget *owner = m_dialog->parentWidget())
        Utils::adjustToParentCenter(m_dialog, owner, 0, 0);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    m_releasing = false;
    setWaiting(false);
}

bool UpdateHold::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_dialog || m_releasing)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Show && m_lessonOpen && !m_waiting
        && m_dialog->updateType() != UpdateWidget::UpdateType::Force) {
        // Before the dialog reaches the screen: set during its show event,
        // the window is never mapped. Off the screen a modal window would
        // still block the lesson's window: not modal while it waits.
        m_wasModal = m_dialog->testAttribute(Qt::WA_ShowModal);
        m_dialog->setAttribute(Qt::WA_ShowModal, false);
        m_dialog->setAttribute(Qt::WA_DontShowOnScreen, true);
        qCDebug(lcWindow) << "update: the offer waits until the lesson ends";
        setWaiting(true);
    } else if (event->type() == QEvent::Hide && m_waiting && !event->spontaneous()) {
        // Done without the student (a download that failed for good).
        m_dialog->setAttribute(Qt::WA_DontShowOnScreen, false);
        m_dialog->setAttribute(Qt::WA_ShowModal, m_wasModal);
        setWaiting(false);
    }
    return QObject::eventFilter(watched, event);
}

void UpdateHold::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    emit waitingChanged(waiting);
}
