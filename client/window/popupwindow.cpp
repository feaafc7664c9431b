/*
 * Gives a page that asks for a new window a frameless one of its own, and keeps that window hidden
 * until it proves useful. openFor() checks the opener and the number of windows, then builds the
 * window and hands back the page of its view. From there the view's signals decide: the first
 * trusted navigation shows the window, while a foreign link goes outside and discards a window not
 * yet shown. A timer discards one that has had neither. The shown flag ties these paths together,
 * and the file-wide count is kept by constructor and destructor.
 */
#include "popupwindow.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "appimages.h"
#include "bridgepage.h"
#include "bridgeview.h"
#include "mtoolbutton.h"
#include "webchannelobj.h"
#include "weborigin.h"
#include "windowframehelper.h"
#include "windowlog.h"

namespace {

// Counts hidden windows too, since it follows construction and destruction, not visibility.
int openWindows = 0;
// A page that asks for a window and then loads nothing in it.
const int firstNavigationMs = 10000;

} // namespace

// The caller gets a page inside a window that is still hidden, or null on refusal, and does not
// own it: the page goes when the window deletes itself.
BridgePage *PopupWindow::openFor(BridgePage *opener, const QUrl &vouchedOrigin)
{
    // With web security off an opener can reach into the window it opened:
    // only a trusted document may open one.
    if (!opener || opener->isTainted() || !opener->isTrusted(opener->url())) {
        qCDebug(lcWindow) << "pop-up refused, opener is not trusted:"
                          << (opener ? WebOrigin::toString(opener->url()) : QStringLiteral("none"));
        return nullptr;
    }
    // With maxOpen at 4, a fifth request is refused until one of the four has been destroyed; a
    // window waiting in deleteLater() still counts.
    if (openWindows >= maxOpen) {
        qCDebug(lcWindow) << "pop-up refused," << openWindows << "windows open already";
        return nullptr;
    }
    // Owned by nobody but itself: it deletes itself when closed.
    auto *window = new PopupWindow(vouchedOrigin);
    return static_cast<BridgePage *>(window->m_view->page());
}

int PopupWindow::openCount()
{
    return openWindows;
}

PopupWindow::PopupWindow(const QUrl &vouchedOrigin)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window)
    , m_view(new BridgeView(BridgeView::LocalStorage::On, vouchedOrigin, this))
    , m_title(new QLabel(this))
    , m_closeBtn(new MToolButton(this))
    , m_frameHelper(new WindowFrameHelper(this))
    , m_shown(false)
{
    ++openWindows;
    setObjectName(QStringLiteral("PopupWindow"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowIcon(loadAppIcon());
    setWindowTitle(QStringLiteral("Zel直播课堂"));

    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("popupTitleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground, true);
    titleBar->setStyleSheet(QStringLiteral("QWidget#popupTitleBar { background-color: #313B44; }"
                                           "QLabel { color: #FFFFFF; font: 13px \"Microsoft YaHei\"; }"));
    titleBar->setFixedHeight(36);
    auto *barLayout = new QHBoxLayout(titleBar);
    barLayout->setContentsMargins(12, 0, 0, 0);
    m_title->setParent(titleBar);
    // The title comes from the page, so any markup in it is displayed as text.
    m_title->setTextFormat(Qt::PlainText);
    m_closeBtn->setParent(titleBar);
    m_closeBtn->setObjectName(QStringLiteral("popupCloseBtn"));
    m_closeBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_close.png")));
    m_closeBtn->setAccessibleName(QStringLiteral("关闭"));
    barLayout->addWidget(m_title, 1);
    barLayout->addWidget(m_closeBtn);

    auto *layout = new QVBoxLayout(this);
    // The one-pixel margin keeps the children off the border that paintEvent() draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(m_view, 1);

    m_frameHelper->setResizeMargin(3);
    m_frameHelper->setMovable(true);
    m_frameHelper->setResizable(true);
    m_frameHelper->attachWidget(this);

    connect(m_closeBtn, &MToolButton::clicked, this, &QWidget::close);
    auto *closeKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKeys, &QShortcut::activated, this, &QWidget::close);
    connect(m_view, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        m_title->setText(title);
        setWindowTitle(title.isEmpty() ? QStringLiteral("Zel直播课堂") : title);
    });
    m_view->setForeignLinksOutside(true);
    connect(m_view, &BridgeView::foreignLinkRequested, this, &PopupWindow::onForeignLink);
    connect(m_view, &BridgeView::trustedNavigation, this, &PopupWindow::onTrustedNavigation);
    // With this window as context, the timer's call is dropped if the window is destroyed first.
    QTimer::singleShot(firstNavigationMs, this, [this] {
        if (!m_shown) {
            qCDebug(lcWindow) << "pop-up closed, it never loaded a trusted page";
            deleteLater();
        }
    });

    // On an available area of 1000 x 600 the limit is 900 x 540, so the window opens at that size
    // and not 960 x 640.
    QSize size(960, 640);
    if (QScreen *screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
}

PopupWindow::~PopupWindow()
{
    --openWindows;
    // The helper is this window's child, but it must let go of the window
    // before the window's own teardown.
    m_frameHelper->detachWidget(this);
}

// A window already on show stays open. A hidden one goes through deleteLater() because its own
// view is still emitting the signal that led here.
void PopupWindow::onForeignLink(const QUrl &url)
{
    qCDebug(lcWindow) << "pop-up: foreign address goes to the browser:" << WebOrigin::toString(url);
    WebChannelObj::instance()->openUrl(url.toString(QUrl::FullyEncoded));
    if (!m_shown)
        deleteLater();
}

void PopupWindow::onTrustedNavigation()
{
    // Later navigations stop here, so they don't raise the window or take the focus again.
    if (m_shown)
        return;
    m_shown = true;
    qCDebug(lcWindow) << "pop-up opened:" << WebOrigin::toString(m_view->page()->requestedUrl());
    show();
    raise();
    activateWindow();
    m_view->setFocus(Qt::OtherFocusReason);
}

void PopupWindow::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255));
    painter.setPen(QColor(QStringLiteral("#1883d7")));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the -1 to
    // keep the right and bottom edges inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
