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

namespace {

void stopClient(QProcess &client)
{
    if (client.state() == QProcess::NotRunning)
        return;
    client.terminate();
    if (!client.waitForFinished(10000)) {
        client.kill();
        client.waitForFinished(5000);
    }
}

} // namespace

// The built client against the demo service offering a "silence" update:
// it downloads the stand-in installer in the background and starts it with
// "silenceInstall" once its digest (and, in a build with an update key, its
// signature) holds. The demo signs its installer when it starts.
class tst_E2eUpdate : public QObject
{
    Q_OBJECT

private slots:
    void silenceUpdateRunsTheInstaller_data();
    void silenceUpdateRunsTheInstaller();
    void keyedClientRefusesAnotherKey();
};

void tst_E2eUpdate::silenceUpdateRunsTheInstaller_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("secret");
    // Without a key the client ignores the throw-away key's signature.
    QTest::newRow("no key built in") << QStringLiteral(ZEL_CLIENT) << QString();
    QTest::newRow("key built in") << QStringLiteral(ZEL_CLIENT_KEYED) << QStringLiteral(ZEL_TEST_UPDATE_SECRET);
}

void tst_E2eUpdate::silenceUpdateRunsTheInstaller()
{
    QFETCH(QString, client);
    QFETCH(QString, secret);
    QTemporaryDir state;
    QTemporaryDir home;
    QVERIFY(state.isValid() && home.isValid());
    qputenv("ZEL_UPDATE_SIGN", ZEL_UPDATE_SIGN);
    if (secret.isEmpty())
        qunsetenv("ZEL_DEMO_UPDATE_SECRET");
    else
        qputenv("ZEL_DEMO_UPDATE_SECRET", QFile::encodeName(secret));
    DemoService service;
    QVERIFY(service.start(state.path()));
    QCOMPARE(QProcess::execute(QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/update/offer"),
                               {state.path(), QStringLiteral("silence")}),
             0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList keys = service.origins().keys();
    for (const QString &key : keys)
        env.insert(key, service.origins().value(key));
    env.insert(QStringLiteral("HOME"), home.path());

    if (secret.isEmpty())
        QVERIFY2(QFile::exists(state.path() + "/update/public-key"), "the demo service made no throw-away key");

    QProcess zel;
    // The client keeps running after the hand-off; it ends with the test,
    // also a failed one, so that none of its browser processes stays behind.
    const auto stop = qScopeGuard([&zel] { stopClient(zel); });
    zel.setProcessEnvironment(env);
    zel.setProcessChannelMode(QProcess::ForwardedChannels);
    zel.start(client, QStringList());
    QVERIFY2(zel.waitForStarted(), qPrintable(zel.errorString()));

    const QString updateDir = home.path() + QStringLiteral("/ZEL/update/");
    QFile report(updateDir + QStringLiteral("installer-ran.txt"));
    // The demo serves the installer slowly (about nine seconds).
    QTRY_VERIFY_WITH_TIMEOUT(report.exists() || zel.state() == QProcess::NotRunning, 120000);
    QVERIFY2(report.exists(), "the client did not start the installer");
    QCOMPARE(zel.state(), QProcess::Running);

    QVERIFY(report.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString sourceMd5 = md5Hex(readFile(QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/update/installer.sh")));
    QVERIFY2(lines.contains(QStringLiteral("md5: ") + sourceMd5), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(QStringLiteral("arguments: 1")), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(QStringLiteral("argument: silenceInstall")), qPrintable(lines.join('\n')));
    const QString installer = updateDir + installerFileName(QStringLiteral("2.0.0"));
    QCOMPARE(md5Hex(readFile(installer)), sourceMd5);
    QVERIFY(!QFile::exists(installer + QStringLiteral(".prepare")));

    // The service saw the check and a range transfer from 0.
    const QString log = DemoService::accessLog(state.path(), QStringLiteral("api"));
    QVERIFY2(log.contains(QLatin1String("\"GET /live/user/package?versionNum=" ZEL_CLIENT_VERSION "&systemType=0 HTTP/1.1\" 200")),
             qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("\"GET /live/update/Zel_Installer_V2.0.0.exe HTTP/1.1\" 206")),
             qPrintable(log));

}

// The client with the test key against the demo signing with a throw-away
// key: the download completes, the signature does not hold, nothing starts.
void tst_E2eUpdate::keyedClientRefusesAnotherKey()
{
    QTemporaryDir state;
    QTemporaryDir home;
    QVERIFY(state.isValid() && home.isValid());
    qputenv("ZEL_UPDATE_SIGN", ZEL_UPDATE_SIGN);
    qunsetenv("ZEL_DEMO_UPDATE_SECRET");
    DemoService service;
    QVERIFY(service.start(state.path()));
    QCOMPARE(QProcess::execute(QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/update/offer"),
                               {state.path(), QStringLiteral("silence")}),
             0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList keys = service.origins().keys();
    for (const QString &key : keys)
        env.insert(key, service.origins().value(key));
    env.insert(QStringLiteral("HOME"), home.path());

    QProcess zel;
    const auto stop = qScopeGuard([&zel] { stopClient(zel); });
    zel.setProcessEnvironment(env);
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
    QVERIFY(!QFile::exists(home.path() + QStringLiteral("/ZEL/update/installer-ran.txt")));
    QCOMPARE(zel.state(), QProcess::Running);

}

QTEST_GUILESS_MAIN(tst_E2eUpdate)
#include "tst_e2e_update.moc"
