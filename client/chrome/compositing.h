#pragma once

#include <QObject>

class CompositingFilter;

// Whether the desktop blends the translucent pixels of a window with what lies
// behind it. On X11 that takes a compositing manager; without one a
// transparent pixel shows black, so the chrome paints opaque frames instead.
// The watcher follows a compositing manager that starts or stops while the
// client runs and tells the windows to repaint.
class Compositing : public QObject
{
    Q_OBJECT

public:
    ~Compositing() override;

    // The process's one watcher, made on first use; null without a
    // QGuiApplication.
    static Compositing *instance();

    // True where translucent pixels blend: a compositing manager runs on X11;
    // always elsewhere (see compositing_other.cpp).
    static bool isActive();

signals:
    void activeChanged(bool active);

private:
    explicit Compositing(QObject *parent);
    Q_DISABLE_COPY(Compositing)
    friend class CompositingFilter;

    void scheduleRecheck();
    void recheck();

    CompositingFilter *m_filter;
    bool m_active;
    bool m_recheckScheduled;
};
