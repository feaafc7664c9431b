#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;
class QTimer;
class QWebEngineNotification;
class NotificationToast;

// Shows the pages' notifications on the desktop: through the system tray's
// messages where the desktop has a tray, else as a small note of the
// client's own in the screen's top right corner. One at a time, the newest;
// a click on it is the page's click.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    // Installs the presenter on the engine's default profile, once.
    static void install();
    ~DesktopNotifier() override;

private:
    explicit DesktopNotifier(QObject *parent);
    void present(std::unique_ptr<QWebEngineNotification> notification);
    void dismiss();
    void onClicked();

    std::unique_ptr<QWebEngineNotification> m_shown;
    // Deletes itself once closed, so that none outlives the application.
    QPointer<NotificationToast> m_toast;
    QSystemTrayIcon *m_tray;
    QTimer *m_timeout;
};
