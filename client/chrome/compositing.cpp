#include "compositing.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

#include "chromelog.h"
#include "compositing_p.h"

// Sees every native event first and lets each one pass.
class CompositingFilter : public QAbstractNativeEventFilter
{
public:
    explicit CompositingFilter(Compositing *watcher)
        : m_watcher(watcher)
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override
    {
        Q_UNUSED(result)
        if (CompositingPlatform::mayChange(eventType, message))
            m_watcher->scheduleRecheck();
        return false;
    }

private:
    Compositing *m_watcher;
};

Compositing::Compositing(QObject *parent)
    : QObject(parent)
    , m_filter(new CompositingFilter(this))
    , m_active(CompositingPlatform::blends())
    , m_recheckScheduled(false)
{
    qCDebug(lcChrome) << "compositing:" << (m_active ? "on" : "off, the window frames are painted opaque");
    QCoreApplication::instance()->installNativeEventFilter(m_filter);
}

Compositing::~Compositing()
{
    // The filter sits with the event dispatcher, which may outlive the
    // application object this watcher goes with.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(m_filter);
    delete m_filter;
}

Compositing *Compositing::instance()
{
    static Compositing *watcher = nullptr;
    if (!watcher && qGuiApp) {
        // Goes with the application object; a later one gets a new watcher.
        watcher = new Compositing(qGuiApp);
        connect(watcher, &QObject::destroyed, [] { watcher = nullptr; });
    }
    return watcher;
}

bool Compositing::isActive()
{
    return CompositingPlatform::blends();
}

void Compositing::scheduleRecheck()
{
    // The toolkit takes the news in after the filters have seen the event:
    // ask on the next turn of the event loop, once for a burst.
    if (m_recheckScheduled)
        return;
    m_recheckScheduled = true;
    QTimer::singleShot(0, this, &Compositing::recheck);
}

void Compositing::recheck()
{
    m_recheckScheduled = false;
    const bool active = CompositingPlatform::blends();
    if (active == m_active)
        return;
    m_active = active;
    qCDebug(lcChrome) << "compositing:" << (m_active ? "on" : "off, the window frames are painted opaque");
    emit activeChanged(m_active);
}
