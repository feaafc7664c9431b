#pragma once

class QMenu;
class QPoint;
class QWebEngineView;

// The client's own short right-click menu for a page, in Chinese: going
// back and forward, reloading, and the clipboard. The engine's menu (in
// English, with entries that do nothing here) never shows.
namespace PageContextMenu {

// A menu for what the engine just reported under the pointer; it deletes
// itself when it closes.
QMenu *create(QWebEngineView *view);
void popup(QWebEngineView *view, const QPoint &globalPos);

} // namespace PageContextMenu
