/*
 * Checks the delays RetryBackoff gives between retries: first the order of the bases and the
 * effect of reset(), then the spread of jittered() over 4000 draws. The generator has a fixed
 * seed, so the statistical bounds give the same verdict on each run.
 */
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

#include "retrybackoff.h"

class tst_RetryBackoff : public QObject
{
    Q_OBJECT

private slots:
    void basesDoubleUpToTheCap();
    void jitterSpreadsOverItsBounds_data();
    void jitterSpreadsOverItsBounds();
};

// Each delay lies within ±50 % of 1 s, 2 s, 4 s … 60 s; reset starts over.
void tst_RetryBackoff::basesDoubleUpToTheCap()
{
    RetryBackoff backoff;
    const QList<int> bases{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (int round = 0; round < 2; ++round) {
        for (int base : bases) {
            // Read before nextDelayMsec(), which moves on to the next base.
            QCOMPARE(backoff.baseMsec(), base);
            const int delay = backoff.nextDelayMsec();
            QVERIFY2(delay >= base / 2 && delay <= base * 3 / 2,
                     qPrintable(QStringLiteral("%1 for a base of %2").arg(delay).arg(base)));
        }
        backoff.reset();
    }
}

void tst_RetryBackoff::jitterSpreadsOverItsBounds_data()
{
    QTest::addColumn<int>("base");
    QTest::newRow("first") << 1000;
    QTest::newRow("cap") << 60000;
}

// Clients that failed together must not come back together: the draws fill
// the whole band, evenly, and never leave it.
void tst_RetryBackoff::jitterSpreadsOverItsBounds()
{
    QFETCH(int, base);
    QRandomGenerator random(20261218);
    const int draws = 4000;
    const int bins = 10;
    QVector<int> histogram(bins, 0);
    // Both start outside the band, on the wrong side, so the first draw replaces them.
    int low = base * 2;
    int high = 0;
    double sum = 0;
    for (int i = 0; i < draws; ++i) {
        const int delay = RetryBackoff::jittered(base, &random);
        QVERIFY2(delay >= base / 2 && delay <= base * 3 / 2, qPrintable(QString::number(delay)));
        low = std::min(low, delay);
        high = std::max(high, delay);
        sum += delay;
        // Ten equal bins over a band as wide as the base: for 1000, a delay of 500 falls in bin 0
        // and 1499 in bin 9. The upper bound 1500 would give 10, so it is counted in bin 9.
        ++histogram[std::min(bins - 1, (delay - base / 2) * bins / base)];
    }
    QVERIFY2(low < base * 0.52 && high > base * 1.48, qPrintable(QStringLiteral("%1 .. %2").arg(low).arg(high)));
    QVERIFY(qAbs(sum / draws - base) < base * 0.02);
    // 400 expected per tenth of the band.
    for (int count : qAsConst(histogram))
        QVERIFY2(count > 300 && count < 500, qPrintable(QString::number(count)));
}

QTEST_APPLESS_MAIN(tst_RetryBackoff)
#include "tst_retrybackoff.moc"
