#include "updateschedule.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "updatelog.h"

namespace {

UpdateSchedule *currentSchedule = nullptr;

} // namespace

UpdateSchedule::UpdateSchedule(qint64 intervalMsec, QObject *parent)
    : QObject(parent)
    , m_intervalMsec(std::max(intervalMsec, minIntervalMsec))
    , m_timer(new QTimer(this))
    , m_checks(0)
    , m_inFlight(false)
    , m_failed(false)
    , m_failures(0)
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &UpdateSchedule::onTimeout);
    currentSchedule = this;
}

UpdateSchedule::~UpdateSchedule()
{
    if (currentSchedule == this)
        currentSchedule = nullptr;
}

UpdateSchedule *UpdateSchedule::current()
{
    return currentSchedule;
}

qint64 UpdateSchedule::configuredIntervalMsec()
{
    bool ok = false;
    const qint64 seconds = qEnvironmentVariable("ZEL_UPDATE_CHECK_INTERVAL").toLongLong(&ok);
    if (!ok || seconds <= 0)
        return defaultIntervalMsec;
    return std::max(seconds * 1000, minIntervalMsec);
}

qint64 UpdateSchedule::spread(qint64 intervalMsec, QRandomGenerator *random)
{
    // Clients that started together (after an outage, on a school's
    // morning) do not all ask together again.
    return intervalMsec + qint64(random->bounded(double(intervalMsec) / 8));
}

qint64 UpdateSchedule::floorMsec() const
{
    // A minute for the four hours; a link that flaps cannot make it more.
    return std::clamp<qint64>(m_intervalMsec / 240, 1000, 60 * 1000);
}

void UpdateSchedule::start()
{
    onTimeout();
}

void UpdateSchedule::networkReturned()
{
    if (!m_failed || m_inFlight)
        return;
    const qint64 since = m_sinceCheck.isValid() ? m_sinceCheck.elapsed() : floorMsec();
    qCDebug(lcUpdate) << "update check: the network is back, checking again";
    arm(std::max<qint64>(0, floorMsec() - since));
}

void UpdateSchedule::skipped()
{
    qCDebug(lcUpdate) << "update check: the last offer is still open, not asked now";
    arm(spread(m_intervalMsec, QRandomGenerator::global()));
}

void UpdateSchedule::noteAnswered()
{
    m_inFlight = false;
    m_failed = false;
    m_failures = 0;
    arm(spread(m_intervalMsec, QRandomGenerator::global()));
}

void UpdateSchedule::noteFailed()
{
    m_inFlight = false;
    m_failed = true;
    // Without word of the network: a pause of a few floors that doubles,
    // up to the interval.
    const qint64 pause = std::min<qint64>(m_intervalMsec, floorMsec() * 5 << std::min(m_failures, 10));
    ++m_failures;
    arm(pause);
}

bool UpdateSchedule::takeOffer(const QString &key)
{
    if (m_offered.contains(key))
        return false;
    m_offered.insert(key);
    return true;
}

void UpdateSchedule::arm(qint64 delayMsec)
{
    qCDebug(lcUpdate).noquote() << QStringLiteral("update check: next in %1 s").arg(delayMsec / 1000.0, 0, 'f', 1);
    m_timer->start(int(std::min<qint64>(delayMsec, std::numeric_limits<int>::max())));
}

void UpdateSchedule::onTimeout()
{
    m_sinceCheck.start();
    ++m_checks;
    m_inFlight = true;
    // Until the check tells how it went; a check that never does (its
    // Updater gone with its dialog) does not stop the schedule.
    m_timer->start(int(std::min<qint64>(spread(m_intervalMsec, QRandomGenerator::global()),
                                        std::numeric_limits<int>::max())));
    emit checkDue();
}
