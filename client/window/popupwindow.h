#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class BridgePage;
class BridgeView;
class MToolButton;
class WindowFrameHelper;

// A window that a trusted page opens (window.open, target=_blank): a small
// frameless client window of its own around a view of the same rules as the
// main pages. A foreign address goes to the desktop's browser instead, and
// the window never shows.
class PopupWindow : public QWidget
{
    Q_OBJECT

public:
    // At most this many are open at once; a page asking for more is refused.
    static const int maxOpen = 4;

    // The page for a new window asked for by `opener`, or null when the
    // opener may not have one. The window shows once its page is on its way
    // to a trusted address.
    static BridgePage *openFor(BridgePage *opener, const QUrl &vouchedOrigin);
    static int openCount();

    ~PopupWindow() override;

    BridgeView *view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PopupWindow(const QUrl &vouchedOrigin);
    void onForeignLink(const QUrl &url);
    void onTrustedNavigation();

    BridgeView *m_view;
    QLabel *m_title;
    MToolButton *m_closeBtn;
    WindowFrameHelper *m_frameHelper;
    bool m_shown;
};
