#pragma once

#include <QObject>
#include <QUrl>

#include "loadprobe.h"

class QTimer;

// Whether the service can be reached at all, for the whole client: asked
// now and then (more often while it cannot be reached), and told at once
// by the views whenever one of their own questions found out.
class ServiceLink : public QObject
{
    Q_OBJECT

public:
    static ServiceLink *instance();

    // Starts asking the web origin of `url`; nothing is asked before.
    void watch(const QUrl &url);
    bool isDown() const { return m_down; }
    // What a view's own probe of `url` found out; only the service's own
    // origin counts, a lesson's other host says nothing about the link.
    void report(const QUrl &url, LoadProbe::Result result);

    // How long a quick question waits for the answer's headers.
    static int quickProbeTimeoutMs();

signals:
    void downChanged(bool down);
    // The service answers again after it could not be reached.
    void returned();

private:
    explicit ServiceLink(QObject *parent);
    void askNow();
    void onProbeFinished(LoadProbe::Result result);
    void setDown(bool down);

    LoadProbe *m_probe;
    QTimer *m_timer;
    QUrl m_target;
    bool m_down;
};
