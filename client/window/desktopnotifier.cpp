/*
 * Presents web notifications one at a time and keeps the engine's object, the visible note and a
 * timer in step. install() registers a callback on the default profile that passes each
 * notification to present(), which clears the former one, picks the tray or the client's own note,
 * tells the engine and starts the timer. A click and the timeout both end in dismiss(), which
 * releases the engine's object.
 */
#include "desktopnotifier.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

#include <functional>

#include "weborigin.h"
#include "windowlog.h"

namespace {

// Milliseconds, given both to the tray message and to m_timeout. A desktop may treat the tray's
// value as a mere hint; the timer is what ends the notification.
const int shownForMs = 8000;

} // namespace

// The note of the client's own: on top, never taking the keys from the
// lesson.
class NotificationToast : public QWidget
{
public:
    NotificationToast()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_title(new QLabel(this))
        , m_message(new QLabel(this))
    {
        setObjectName(QStringLiteral("notificationToast"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedWidth(320);
        setStyleSheet(QStringLiteral(
            "QWidget#notificationToast { background-color: #313B44; border: 1px solid #1883d7; }"
            "QLabel { color: #FFFFFF; font: 13px \"Microsoft YaHei\"; }"));
        m_title->setStyleSheet(QStringLiteral("font-weight: bold;"));
        m_message->setWordWrap(true);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 12);
        layout->addWidget(m_title);
        layout->addWidget(m_message);
    }

    void showNote(const QString &title, const QString &message)
    {
        m_title->setText(title);
        m_message->setText(message);
        setAccessibleName(title);
        setAccessibleDescription(message);
        // The width is fixed at 320, so only the height follows the wrapped message.
        adjustSize();
        // The screen of the client's active window comes first, then the one under the cursor,
        // then the primary one.
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (QWidget *active = QApplication::activeWindow())
            screen = active->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // On an available area 1920 wide that starts at 0, right() is 1919, so the note's left
            // edge lands at 1919 - 320 - 16 = 1583.
            move(area.right() - width() - 16, area.top() + 16);
        }
        show();
        raise();
    }

    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The callback leads to dismiss(), which closes this widget while its handler still runs;
        // Qt puts the deletion off to the event loop.
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }

private:
    QLabel *m_title;
    QLabel *m_message;
};

void DesktopNotifier::install()
{
    // Later calls return before they make a second notifier.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto *notifier = new DesktopNotifier(qApp);
    QWebEngineProfile::defaultProfile()->setNotificationPresenter(
        [notifier](std::unique_ptr<QWebEngineNotification> notification) {
            notifier->present(std::move(notification));
        });
}

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
    , m_tray(nullptr)
    , m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(shownForMs);
    connect(m_timeout, &QTimer::timeout, this, &DesktopNotifier::dismiss);
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::present(std::unique_ptr<QWebEngineNotification> notification)
{
    if (!notification)
        return;
    // The newest replaces what is on show; the page hears that it closed.
    dismiss();
    m_shown = std::move(notification);
    qCDebug(lcWindow) << "notification shown from" << WebOrigin::toString(m_shown->origin()) << "title:"
                      << m_shown->title();
    // m_shown stays set in this handler, because resetting it would delete the object that is
    // emitting the signal; the next dismiss() releases it.
    connect(m_shown.get(), &QWebEngineNotification::closed, this, [this] {
        // Closed by the page itself.
        if (m_toast)
            m_toast->close();
        m_timeout->stop();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        if (!m_tray) {
            m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
            connect(m_tray, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::onClicked);
        }
        // dismiss() hides the icon, so it has to be shown again before each message.
        m_tray->show();
        m_tray->showMessage(m_shown->title(), m_shown->message(), QApplication::windowIcon(), shownForMs);
    } else {
        if (!m_toast) {
            m_toast = new NotificationToast;
            m_toast->onClick = [this] { onClicked(); };
        }
        m_toast->showNote(m_shown->title(), m_shown->message());
    }
    // Tells the engine that the notification is on show, which the page receives as its show
    // event.
    m_shown->show();
    m_timeout->start();
}

void DesktopNotifier::dismiss()
{
    m_timeout->stop();
    if (m_toast)
        m_toast->close();
    if (m_tray)
        m_tray->hide();
    if (m_shown) {
        // Disconnected first, so that a closed signal during close() cannot run the page-closed
        // handler from within dismiss().
        disconnect(m_shown.get(), nullptr, this, nullptr);
        m_shown->close();
        m_shown.reset();
    }
}

void DesktopNotifier::onClicked()
{
    // The click has to reach the page before dismiss(), which closes and releases the
    // notification.
    if (m_shown)
        m_shown->click();
    dismiss();
}
