#pragma once

class QRandomGenerator;

// Delays of the dialog's automatic download retry: a base of 1 s, 2 s, 4 s …
// at most 60 s, each delay drawn within ±50 % of its base, so that the many
// clients that failed together at an outage do not come back together.
class RetryBackoff
{
public:
    static constexpr int firstBaseMsec = 1000;
    static constexpr int maxBaseMsec = 60000;
    static constexpr double jitter = 0.5;

    // The delay before the next retry; the base doubles for the one after.
    int nextDelayMsec();
    // Data flows again: the next failure starts from the first base.
    void reset();
    int baseMsec() const { return m_baseMsec; }

    // `baseMsec` spread uniformly over [base × (1 − jitter), base × (1 + jitter)].
    static int jittered(int baseMsec, QRandomGenerator *random);

private:
    int m_baseMsec = firstBaseMsec;
};
