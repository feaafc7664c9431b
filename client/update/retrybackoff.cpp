/*
 * Draws each retry wait at random around a base that doubles with every call until it reaches its
 * cap.
 */
#include "retrybackoff.h"

#include <QRandomGenerator>
#include <QtGlobal>

#include <cmath>

int RetryBackoff::nextDelayMsec()
{
    const int delay = jittered(m_baseMsec, QRandomGenerator::global());
    m_baseMsec = qMin(m_baseMsec * 2, maxBaseMsec);
    return delay;
}

void RetryBackoff::reset()
{
    m_baseMsec = firstBaseMsec;
}

int RetryBackoff::jittered(int baseMsec, QRandomGenerator *random)
{
    // generateDouble() stays below 1, so a base of 1000 gives 500 to 1500.
    const double factor = 1.0 - jitter + 2.0 * jitter * random->generateDouble();
    return int(std::lround(baseMsec * factor));
}
