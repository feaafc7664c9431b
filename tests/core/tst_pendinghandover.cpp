// A client started directly while a new version waits hands over to the
// launcher beside it, once: the launcher's own client start is marked, so
// the two cannot hand over in a loop.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "pendinghandover.h"

class tst_PendingHandOver : public QObject
{
    Q_OBJECT

private slots:
    void handsOverOnceToTheLauncher_data();
    void handsOverOnceToTheLauncher();
};

void tst_PendingHandOver::handsOverOnceToTheLauncher_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<bool>("waits");
    QTest::newRow("a complete pending version") << "pending/ready" << false << true;
    QTest::newRow("already handed over") << "pending/ready" << true << false;
    // An installer still writing it: no marker yet.
    QTest::newRow("pending, not complete") << "pending/Zel_files.txt" << false << false;
    QTest::newRow("a folder where the marker goes") << "pending/ready/x" << false << false;
}

void tst_PendingHandOver::handsOverOnceToTheLauncher()
{
    QFETCH(QString, marker);
    QFETCH(bool, handedOver);
    QFETCH(bool, waits);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir().mkpath(QFileInfo(folder.filePath(marker)).absolutePath()));
    QFile file(folder.filePath(marker));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The launcher beside the client: it records the mark it was given.
    const QString record = folder.filePath(QStringLiteral("started"));
    QFile launcher(folder.filePath(QStringLiteral("launcher")));
    QVERIFY(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\necho \"mark=$ZEL_UPDATE_HANDED_OVER\" > \"$(dirname \"$0\")/started.tmp\" && "
                   "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n");
    launcher.close();
    QVERIFY(launcher.setPermissions(launcher.permissions() | QFile::ExeOwner));

    if (handedOver)
        qputenv("ZEL_UPDATE_HANDED_OVER", "1");
    else
        qunsetenv("ZEL_UPDATE_HANDED_OVER");
    QCOMPARE(PendingHandOver::waiting(folder.path()), waits);
    qunsetenv("ZEL_UPDATE_HANDED_OVER");
    if (!waits)
        return;

    QVERIFY(PendingHandOver::start(folder.path()));
    QTRY_VERIFY(QFile::exists(record));
    QFile started(record);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll(), QByteArray("mark=1\n"));
}

QTEST_GUILESS_MAIN(tst_PendingHandOver)
#include "tst_pendinghandover.moc"
