#include "pagefocus.h"

#include <QApplication>
#include <QWebEngineView>

#include "bridgeview.h"
#include "mtoolbutton.h"

PageFocus::PageFocus(QWidget *window, ViewOnShow viewOnShow)
    : QObject(window)
    , m_window(window)
    , m_viewOnShow(std::move(viewOnShow))
{
}

void PageFocus::focusCurrentPage()
{
    // In an inactive window this only names the widget that gets the focus
    // when the window is active again: a prompt keeps the keys it has.
    if (QWebEngineView *view = m_viewOnShow())
        view->setFocus(Qt::OtherFocusReason);
}

void PageFocus::watch(QWebEngineView *view)
{
    auto *bridgeView = qobject_cast<BridgeView *>(view);
    if (!bridgeView)
        return;
    connect(bridgeView, &BridgeView::renderWidgetShown, this, &PageFocus::onRenderWidgetShown, Qt::UniqueConnection);
}

void PageFocus::onRenderWidgetShown()
{
    // The engine shows its render widget a moment after the page: a window
    // activated before that has its focus parked on the first title-bar
    // button. A crashed or replaced page takes its widget, and the keys, with
    // it. Either way the new widget takes them.
    auto *view = qobject_cast<QWebEngineView *>(sender());
    if (view && view == m_viewOnShow() && !keysElsewhereByChoice(view))
        focusCurrentPage();
}

bool PageFocus::keysElsewhereByChoice(const QWebEngineView *view) const
{
    // The student put them in another part of this window; a focus the
    // toolkit parked on a title-bar button is nobody's choice.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != m_window || focus == view || view->isAncestorOf(focus))
        return false;
    auto *button = qobject_cast<MToolButton *>(focus);
    return !button || button->focusedByKeyboard();
}
