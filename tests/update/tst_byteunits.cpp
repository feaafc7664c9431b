/*
 * Fixes the texts of formatByteSize() and formatByteRate() by tables: one decimal, steps of 1024,
 * KB as the smallest unit and GB as the largest. Qt Test runs each test once per row of the
 * _data() function of the same name. Negative values, and rates that are infinite or undefined,
 * are expected to read as zero.
 */
#include <QtTest>

#include <limits>

#include "byteunits.h"

class tst_ByteUnits : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void rates_data();
    void rates();
};

void tst_ByteUnits::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << "0.0 KB";
    QTest::newRow("negative") << qint64(-5) << "0.0 KB";
    QTest::newRow("one byte") << qint64(1) << "0.0 KB";
    QTest::newRow("half a kilobyte") << qint64(512) << "0.5 KB";
    QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
    // 6531 / 1024 is 6.378, which rounds to 6.4.
    QTest::newRow("demo installer") << qint64(6531) << "6.4 KB";
    // Rounded first, then the unit: never "1024.0 KB".
    QTest::newRow("just under a megabyte") << qint64(1048575) << "1.0 MB";
    // 1023 + 900 / 1024 is 1023.88 KB. It rounds to 1023.9, not to 1024.0, so the unit stays.
    QTest::newRow("rounds below the switch") << qint64(1023 * 1024 + 900) << "1023.9 KB";
    QTest::newRow("one and a half megabytes") << qint64(1536 * 1024) << "1.5 MB";
    QTest::newRow("just under a gigabyte") << qint64(1073741823) << "1.0 GB";
    QTest::newRow("largest installer") << qint64(1073741824) << "1.0 GB";
    // The first factor is a qint64, so the product, 2^42, does not overflow an int.
    QTest::newRow("gigabytes stay the last unit") << qint64(4096) * 1073741824 << "4096.0 GB";
}

void tst_ByteUnits::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatByteSize(bytes), text);
}

void tst_ByteUnits::rates_data()
{
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<QString>("text");
    QTest::newRow("standing") << 0.0 << "0.0 KB/s";
    // The demo's 700 B/s reads in the same unit as a fast line.
    QTest::newRow("demo rate") << 700.0 << "0.7 KB/s";
    QTest::newRow("kilobytes") << 24268.8 << "23.7 KB/s";
    // 1048560 / 1024 is 1023.98, which rounds to 1024.0 and so moves on to the next unit.
    QTest::newRow("just under a megabyte") << 1048560.0 << "1.0 MB/s";
    QTest::newRow("megabytes") << 12.5 * 1048576 << "12.5 MB/s";
    QTest::newRow("loopback") << 3.0 * 1073741824 << "3.0 GB/s";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0.0 KB/s";
    QTest::newRow("undefined") << std::numeric_limits<double>::quiet_NaN() << "0.0 KB/s";
    QTest::newRow("negative") << -100.0 << "0.0 KB/s";
}

void tst_ByteUnits::rates()
{
    QFETCH(double, bytesPerSecond);
    QFETCH(QString, text);
    QCOMPARE(formatByteRate(bytesPerSecond), text);
}

QTEST_GUILESS_MAIN(tst_ByteUnits)
#include "tst_byteunits.moc"
