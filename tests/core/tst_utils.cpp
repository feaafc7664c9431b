#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "utils.h"
#include "utils_gui.h"
#include "utils_p.h"

class TestUtils : public QObject
{
    Q_OBJECT

private slots:
    void osName_data();
    void osName();
    void osNameOnThisMachine();
    void physicalMemory();
    void checkFileMd5_data();
    void checkFileMd5();
    void md5Sign_data();
    void md5Sign();
    void hashString_data();
    void hashString();
    void removeDir();
    void doubleWithCap_data();
    void doubleWithCap();
    void adjustToParentCenter_data();
    void adjustToParentCenter();
    void adjustWithoutReference();
    void jsonValueToInt_data();
    void jsonValueToInt();
    void elideText();
    void fitSize_data();
    void fitSize();
    void pickRandomItem();
};

void TestUtils::osName_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("name");
    QTest::newRow("xp") << "5.1" << "Windows XP";
    QTest::newRow("xp64") << "5.2" << "Windows XP 64-Bit Edition";
    QTest::newRow("vista") << "6.0" << "Windows Vista";
    QTest::newRow("7") << "6.1" << "Windows 7";
    QTest::newRow("8") << "6.2" << "Windows 8";
    QTest::newRow("8.1") << "6.3" << "Windows 8.1";
    QTest::newRow("10") << "10.0" << "Windows 10";
    QTest::newRow("prefix only") << "6.10" << "Windows 7";
    QTest::newRow("unknown") << "0.0" << "Windows-Unknown";
    QTest::newRow("11 keeps 10.0") << "10.0.22000" << "Windows 10";
    QTest::newRow("not a prefix") << "16.1" << "Windows-Unknown";
}

void TestUtils::osName()
{
    QFETCH(QString, version);
    QFETCH(QString, name);
    QCOMPARE(osVersionNameFor(version), name);
}

void TestUtils::osNameOnThisMachine()
{
    // No workstation record here: the version reads 0.0, so no DPI call is made.
    QCOMPARE(Utils::getOsVersionNumber(), QStringLiteral("0.0"));
    QCOMPARE(Utils::getOsVersionName(), QStringLiteral("Windows-Unknown"));
    QCOMPARE(Utils::getOsVersionName(), QStringLiteral("Windows-Unknown"));
}

void TestUtils::physicalMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    QVERIFY(meminfo.open(QIODevice::ReadOnly));
    const QList<QByteArray> first = meminfo.readLine().simplified().split(' ');
    QCOMPARE(first.value(0), QByteArray("MemTotal:"));
    const qint64 kib = first.value(1).toLongLong();
    QCOMPARE(Utils::getPhysicalMemory(), QString::number(kib / 1024) + QStringLiteral("MB"));
}

void TestUtils::checkFileMd5_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("expected");
    const QString abcDigest = QString::fromLatin1(
        QCryptographicHash::hash("abc", QCryptographicHash::Md5).toHex());
    QTest::newRow("match") << QByteArray("abc") << abcDigest << true;
    QTest::newRow("upper case") << QByteArray("abc") << abcDigest.toUpper() << true;
    QTest::newRow("mixed case") << QByteArray("abc") << abcDigest.left(16).toUpper() + abcDigest.mid(16) << true;
    QTest::newRow("a digit short") << QByteArray("abc") << abcDigest.left(31) << false;
    QTest::newRow("blank after") << QByteArray("abc") << abcDigest + QLatin1Char(' ') << false;
    QTest::newRow("other content") << QByteArray("abd") << abcDigest << false;
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e") << true;
    QTest::newRow("empty digest") << QByteArray("abc") << QString() << false;
}

void TestUtils::checkFileMd5()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("f.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(Utils::checkFileMd5(file.fileName(), digest), expected);
}

void TestUtils::md5Sign_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("signed") << "key" << qint64(1500000000123) << "salt"
                            << QCryptographicHash::hash("key&1500000000123salt", QCryptographicHash::Md5).toHex();
    QTest::newRow("zero n") << "key" << qint64(0) << "salt" << QByteArray();
    QTest::newRow("negative n") << "key" << qint64(-1) << "salt" << QByteArray();
    QTest::newRow("empty a") << "" << qint64(5) << "salt" << QByteArray();
    QTest::newRow("empty b") << "key" << qint64(5) << "" << QByteArray();
}

void TestUtils::md5Sign()
{
    QFETCH(QString, a);
    QFETCH(qint64, n);
    QFETCH(QString, b);
    QFETCH(QByteArray, expected);
    QCOMPARE(Utils::md5Sign(a, n, b), expected);
}

void TestUtils::hashString_data()
{
    // Values from a separate MurmurHash64B implementation in Python over the
    // UTF-16LE bytes with seed 0x9747b28c; they cover every tail length.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hash");
    QTest::newRow("empty") << "" << "53e2018f75660a9";
    QTest::newRow("a") << "a" << "330fd86776f7e678";
    QTest::newRow("ab") << "ab" << "8a68ac0cbee3427";
    QTest::newRow("abc") << "abc" << "1f42d6a6b0470668";
    QTest::newRow("Zel") << "Zel" << "b949a8f2bbbec534";
    QTest::newRow("live room") << "live room" << "b373b72869816d35";
    QTest::newRow("cjk") << QString::fromUtf8("直播课堂") << "51478722c68a608b";
    QTest::newRow("17 chars") << "0123456789abcdef!" << "5fbd8747d50f52b";
}

void TestUtils::hashString()
{
    QFETCH(QString, text);
    QFETCH(QString, hash);
    QCOMPARE(Utils::hashString(text), hash);
}

void TestUtils::removeDir()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub/deeper")));
    QFile readOnly(root + QStringLiteral("/sub/locked.txt"));
    QVERIFY(readOnly.open(QIODevice::WriteOnly));
    readOnly.write("x");
    readOnly.close();
    QVERIFY(readOnly.setPermissions(QFileDevice::ReadOwner));
    QFile hidden(root + QStringLiteral("/.hidden"));
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    // A link into a folder outside the tree: the link goes, the target stays.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QFile::link(outside, root + QStringLiteral("/link")));

    QVERIFY(Utils::removeDir(root));
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(Utils::removeDir(root)); // missing folder
}

void TestUtils::doubleWithCap_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("small") << 10 << 20;
    QTest::newRow("3999") << 3999 << 7998;
    QTest::newRow("4000") << 4000 << 8000;
    QTest::newRow("above") << 9000 << 8000;
}

void TestUtils::doubleWithCap()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    QCOMPARE(Utils::doubleWithCap(value), expected);
}

void TestUtils::adjustToParentCenter_data()
{
    QTest::addColumn<QRect>("reference");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("dialog over window") << QRect(100, 50, 1000, 800) << QSize(400, 300) << QPoint(400, 300);
    QTest::newRow("larger than reference") << QRect(0, 0, 200, 100) << QSize(400, 300) << QPoint(-100, -100);
}

void TestUtils::adjustToParentCenter()
{
    QFETCH(QRect, reference);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    QWidget window;
    window.setGeometry(reference);
    QWidget dialog;
    dialog.resize(size);
    Utils::adjustToParentCenter(&dialog, &window, 0, 0);
    QCOMPARE(dialog.pos(), expected);
    QCOMPARE(dialog.size(), size);
}

void TestUtils::adjustWithoutReference()
{
    QWidget dialog;
    dialog.setGeometry(7, 8, 40, 30);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("adjustToParentCenter.*param illegal\\.")));
    Utils::adjustToParentCenter(&dialog, nullptr, 0, 0);
    QCOMPARE(dialog.geometry(), QRect(7, 8, 40, 30));
}

void TestUtils::jsonValueToInt_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("string") << QJsonValue(QStringLiteral("12")) << 12;
    QTest::newRow("bad string") << QJsonValue(QStringLiteral("12a")) << 0;
    QTest::newRow("double") << QJsonValue(12.9) << 12;
    QTest::newRow("negative double") << QJsonValue(-12.9) << -12;
    QTest::newRow("huge double") << QJsonValue(1e300) << 0;
    QTest::newRow("true") << QJsonValue(true) << 1;
    QTest::newRow("false") << QJsonValue(false) << 0;
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << 0;
    QTest::newRow("null") << QJsonValue() << 0;
}

void TestUtils::jsonValueToInt()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);
    QCOMPARE(Utils::jsonValueToInt(value), expected);
}

void TestUtils::elideText()
{
    QFont font;
    const QFontMetrics metrics(font);
    bool elided = true;
    const QString text = QStringLiteral("A fairly long lesson title");
    QCOMPARE(Utils::elideText(text, font, elided, metrics.horizontalAdvance(text)), text);
    QCOMPARE(elided, false);

    const int max = metrics.horizontalAdvance(text) / 2;
    const QString shortened = Utils::elideText(text, font, elided, max);
    QCOMPARE(elided, true);
    QVERIFY(shortened.endsWith(QStringLiteral("...")));
    QVERIFY(metrics.horizontalAdvance(shortened) >= max);
    // The shortest such text: one character fewer no longer reaches the width.
    const QString shorter = shortened.left(shortened.size() - 4) + QStringLiteral("...");
    QVERIFY(metrics.horizontalAdvance(shorter) < max);

    elided = true;
    QCOMPARE(Utils::elideText(text, font, elided, 0), QString());
    QCOMPARE(elided, true);
}

void TestUtils::fitSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("tall") << QSize(100, 200) << QSize(300, 300) << QSize(150, 300);
    QTest::newRow("wide") << QSize(400, 100) << QSize(200, 200) << QSize(200, 50);
    QTest::newRow("same ratio") << QSize(16, 9) << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("truncates") << QSize(3, 7) << QSize(10, 10) << QSize(4, 10);
    QTest::newRow("empty size") << QSize(0, 10) << QSize(10, 10) << QSize(0, 0);
}

void TestUtils::fitSize()
{
    QFETCH(QSize, size);
    QFETCH(QSize, bound);
    QFETCH(QSize, expected);
    QCOMPARE(Utils::fitSize(size, bound), expected);
}

void TestUtils::pickRandomItem()
{
    QCOMPARE(Utils::pickRandomItem(QStringList()), QString());
    const QStringList items{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QVERIFY(items.contains(Utils::pickRandomItem(items)));
    QString out = QStringLiteral("untouched");
    QTest::ignoreMessage(QtDebugMsg, "Replay play url is empty.");
    QCOMPARE(Utils::pickReplayUrl(QStringList(), QStringLiteral("?x"), out), QString());
    QCOMPARE(out, QStringLiteral("untouched"));
    const QString picked = Utils::pickReplayUrl(items, QStringLiteral("?x"), out);
    QVERIFY(picked.endsWith(QStringLiteral("?x")));
    QCOMPARE(out, picked);
}

QTEST_MAIN(TestUtils)
#include "tst_utils.moc"
