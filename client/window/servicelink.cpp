#include "servicelink.h"

#include <QDebug>
#include <QTimer>

#include "weborigin.h"
#include "windowlog.h"

namespace {

// A cut while nothing loads shows within this and the probe's wait (at
// most 23 s); while down, the link's return shows within a few seconds.
const int upIntervalMs = 15000;
const int downIntervalMs = 2000;
// A link that does not bring the headers of a small answer in this long is
// as good as down for a student waiting on a page.
const int quickTimeoutMs = 3000;
// Nobody waits on the regular question: a slow link is not called down.
const int upTimeoutMs = 8000;

bool reachable(LoadProbe::Result result)
{
    return result == LoadProbe::Result::Answered || result == LoadProbe::Result::ServerError;
}

} // namespace

ServiceLink *ServiceLink::instance()
{
    // Lives until the process ends, as the views that report to it.
    static ServiceLink *link = new ServiceLink(nullptr);
    return link;
}

ServiceLink::ServiceLink(QObject *parent)
    : QObject(parent)
    , m_probe(new LoadProbe(this))
    , m_timer(new QTimer(this))
    , m_down(false)
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ServiceLink::askNow);
    connect(m_probe, &LoadProbe::finished, this, &ServiceLink::onProbeFinished);
}

int ServiceLink::quickProbeTimeoutMs()
{
    return quickTimeoutMs;
}

void ServiceLink::watch(const QUrl &url)
{
    if (!WebOrigin::isHttpLink(url))
        return;
    QUrl root = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    root.setPath(QStringLiteral("/"));
    m_target = root;
    m_timer->start(m_down ? downIntervalMs : upIntervalMs);
}

void ServiceLink::report(const QUrl &url, LoadProbe::Result result)
{
    if (!WebOrigin::isService(url))
        return;
    setDown(!reachable(result));
}

void ServiceLink::askNow()
{
    if (m_target.isEmpty())
        return;
    m_probe->setTimeout(m_down ? quickTimeoutMs : upTimeoutMs);
    m_probe->start(m_target);
}

void ServiceLink::onProbeFinished(LoadProbe::Result result)
{
    setDown(!reachable(result));
    m_timer->start(m_down ? downIntervalMs : upIntervalMs);
}

void ServiceLink::setDown(bool down)
{
    if (down == m_down)
        return;
    m_down = down;
    if (down) {
        qCDebug(lcWindow) << "link: the service cannot be reached";
    } else {
        qCDebug(lcWindow) << "link: the service answers again";
    }
    // Down: ask again soon, to see it come back.
    if (!m_target.isEmpty() && !m_probe->isRunning())
        m_timer->start(down ? downIntervalMs : upIntervalMs);
    emit downChanged(down);
    if (!down)
        emit returned();
}
