#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "demoservice.h"
#include "deployment_config.h"
#include "installerfile.h"
#include "installerfixture.h"

using namespace InstallerFixture;
using namespace TestFiles;

// The built client against the demo service offering a "silence" update. A
// Linux build asks with its own platform code, downloads the demo's Debian
// package into the cache folder and, once its digest (and, with an update
// key built in, its signature) holds, hands the checked copy to the
// desktop's software installer: it cannot install silently, and the package
// manager owns its files. The demo signs its files when it starts.
class tst_E2eUpdate : public QObject
{
    Q_OBJECT

private slots:
    void silenceUpdateReachesTheSoftwareInstaller_data();
    void silenceUpdateReachesTheSoftwareInstaller();
    void keyedClientRefusesAnotherKey();
};

void tst_E2eUpdate::silenceUpdateReachesTheSoftwareInstaller_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("secret");
    // Without a key the client ignores the throw-away key's signature.
    QTest::newRow("no key built in") << QStringLiteral(ZEL_CLIENT) << QString();
    QTest::newRow("key built in") << QStringLiteral(ZEL_CLIENT_KEYED) << QStringLiteral(ZEL_TEST_UPDATE_SECRET);
}

void tst_E2eUpdate::silenceUpdateReachesTheSoftwareInstaller()
{
    QFETCH(QString, client);
    QFETCH(QString, secret);
    QTemporaryDir state;
    QTemporaryDir home;
    QTemporaryDir desktopRoot;
    QVERIFY(state.isValid() && home.isValid() && desktopRoot.isValid());
    DemoService service;
    QVERIFY(startSignedDemo(service, state.path(), QStringLiteral(ZEL_UPDATE_SIGN), secret));
    if (secret.isEmpty())
        QVERIFY2(QFile::exists(state.path() + QStringLiteral("/update/public-key")), "the demo service made no throw-away key");
    const RecordingDesktop desktop{desktopRoot.path()};
    QVERIFY(desktop.install());

    QProcess zel;
    // The client keeps running after the hand-over; it ends with the test,
    // also a failed one, so that none of its browser processes stays behind.
    const auto stop = qScopeGuard([&zel] { stopClient(zel); });
    zel.setProcessEnvironment(desktop.clientEnvironment(service.origins(), home.path()));
    zel.setProcessChannelMode(QProcess::ForwardedChannels);
    zel.start(client, QStringList());
    QVERIFY2(zel.waitForStarted(), qPrintable(zel.errorString()));

    QFile record(desktop.record());
    // The demo serves the package slowly (about ten seconds).
    QTRY_VERIFY_WITH_TIMEOUT(record.exists() || zel.state() == QProcess::NotRunning, 120000);
    QVERIFY2(record.exists(), "the client handed nothing to the software installer");
    QCOMPARE(zel.state(), QProcess::Running);

    QVERIFY(record.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString served = md5Hex(readFile(state.path() + QStringLiteral("/update/demo-update.deb")));
    QVERIFY2(lines.contains(QStringLiteral("md5: ") + served), qPrintable(lines.join(QLatin1Char('\n'))));
    // A private copy beside the download, in the cache folder.
    const QString updateDir = home.path() + QStringLiteral("/.cache/Zel/update/");
    const QString handed = lines.value(0).mid(6);
    QVERIFY2(handed.startsWith(updateDir + QStringLiteral("handover-")), qPrintable(handed));
    QCOMPARE(QFileInfo(handed).fileName(), installerFileName(QStringLiteral("2.0.0")));
    QVERIFY(handed.endsWith(QStringLiteral(".deb")));
    QCOMPARE(md5Hex(readFile(updateDir + installerFileName(QStringLiteral("2.0.0")))), served);
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/ZEL")));

    // The service saw the Linux code and a range transfer of the package,
    // and nothing asked for a Windows installer.
    const QString log = DemoService::accessLog(state.path(), QStringLiteral("api"));
    QVERIFY2(log.contains(QLatin1String("\"GET /live/user/package?versionNum=" ZEL_CLIENT_VERSION
                                        "&systemType=" ZEL_UPDATE_PLATFORM_CODE " HTTP/1.1\" 200")),
             qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("\"GET /live/update/zel-demo-update_2.0.0_all.deb HTTP/1.1\" 206")),
             qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String(".exe")), qPrintable(log));
}

// The client with the test key against the demo signing with a throw-away
// key: the download completes, the signature does not hold, nothing reaches
// the software installer.
void tst_E2eUpdate::keyedClientRefusesAnotherKey()
{
    QTemporaryDir state;
    QTemporaryDir home;
    QTemporaryDir desktopRoot;
    QVERIFY(state.isValid() && home.isValid() && desktopRoot.isValid());
    DemoService service;
    QVERIFY(startSignedDemo(service, state.path(), QStringLiteral(ZEL_UPDATE_SIGN), QString()));
    const RecordingDesktop desktop{desktopRoot.path()};
    QVERIFY(desktop.install());

    QProcess zel;
    const auto stop = qScopeGuard([&zel] { stopClient(zel); });
    zel.setProcessEnvironment(desktop.clientEnvironment(service.origins(), home.path()));
    zel.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    connect(&zel, &QProcess::readyRead, this, [&] { output += zel.readAll(); });
    zel.start(QStringLiteral(ZEL_CLIENT_KEYED), QStringList());
    QVERIFY2(zel.waitForStarted(), qPrintable(zel.errorString()));

    const QByteArray refusal = "installer refused, file removed";
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(refusal) || zel.state() == QProcess::NotRunning, 120000);
    QVERIFY2(output.contains(refusal), output.constData());
    QVERIFY2(output.contains("installer signature refused: signature does not hold"), output.constData());
    QTest::qWait(500);
    QVERIFY(!QFile::exists(desktop.record()));
    // Neither the download nor a copy of it is left.
    QCOMPARE(QDir(home.path() + QStringLiteral("/.cache/Zel/update")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(zel.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_E2eUpdate)
#include "tst_e2e_update.moc"
