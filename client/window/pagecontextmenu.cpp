#include "pagecontextmenu.h"

#include <QAction>
#include <QMenu>
#include <QWebEngineContextMenuData>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "bridgeview.h"

namespace PageContextMenu {

namespace {

void addEntry(QMenu *menu, QWebEngineView *view, const QString &text, QWebEnginePage::WebAction action,
              bool enabled, const char *name)
{
    QAction *entry = menu->addAction(text);
    entry->setObjectName(QLatin1String(name));
    entry->setEnabled(enabled);
    // The page may be replaced while the menu is open: act on the one on show.
    QObject::connect(entry, &QAction::triggered, view, [view, action] { view->page()->triggerAction(action); });
}

} // namespace

QMenu *create(QWebEngineView *view)
{
    auto *menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("pageContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->setStyleSheet(QStringLiteral("QMenu { font: 13px \"Microsoft YaHei\"; }"));
    QWebEnginePage *page = view->page();
    const QWebEngineContextMenuData data = page->contextMenuData();
    const QWebEngineContextMenuData::EditFlags edit = data.isValid() ? data.editFlags()
                                                                     : QWebEngineContextMenuData::EditFlags();
    addEntry(menu, view, QStringLiteral("后退"), QWebEnginePage::Back, page->history()->canGoBack(), "back");
    addEntry(menu, view, QStringLiteral("前进"), QWebEnginePage::Forward, page->history()->canGoForward(), "forward");
    // The student's refresh, as F5: from the offline page it tries the page
    // that failed, and the view watches it closely.
    if (auto *bridgeView = qobject_cast<BridgeView *>(view)) {
        QAction *reload = menu->addAction(QStringLiteral("重新加载"));
        reload->setObjectName(QStringLiteral("reload"));
        QObject::connect(reload, &QAction::triggered, bridgeView, &BridgeView::reloadPage);
    } else {
        addEntry(menu, view, QStringLiteral("重新加载"), QWebEnginePage::Reload, true, "reload");
    }
    menu->addSeparator();
    addEntry(menu, view, QStringLiteral("复制"), QWebEnginePage::Copy,
             edit.testFlag(QWebEngineContextMenuData::CanCopy) || !data.selectedText().isEmpty(), "copy");
    // Into any field: the engine's own paste flag also asks the clipboard,
    // which the desktop may hold back until it is read.
    addEntry(menu, view, QStringLiteral("粘贴"), QWebEnginePage::Paste, data.isContentEditable(), "paste");
    addEntry(menu, view, QStringLiteral("全选"), QWebEnginePage::SelectAll,
             !data.isValid() || edit.testFlag(QWebEngineContextMenuData::CanSelectAll), "selectAll");
    return menu;
}

void popup(QWebEngineView *view, const QPoint &globalPos)
{
    create(view)->popup(globalPos);
}

} // namespace PageContextMenu
