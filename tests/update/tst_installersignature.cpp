// The signature of the installer as the dialog meets it, from a real nginx.
// Built twice: with the test key made at build time (ZEL_EXPECT_KEY 1), where
// only a valid "file_sig" lets the installer start, and without a key
// (ZEL_EXPECT_KEY 0), where "file_sig" is not looked at.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "clicklabel.h"
#include "faultserver.h"
#include "installerfile.h"
#include "installerfixture.h"
#include "installersignature.h"
#include "nginxpeer.h"
#include "servicerouting.h"
#include "updatewidget.h"

using namespace InstallerFixture;

namespace {

// Goes into the answer's "versionNum" and into installerPath(), so the test looks for the file
// under the same name the offer gives it.
const char *const offeredVersion = "3.1.4";
// The dialog's word for an update that ends in this run without installing.
const QString notInstalledText = QStringLiteral("本次更新未完成，将继续使用当前版本");
// A marker, not a signature: signatureDecides leaves "file_sig" out of the answer for it, while
// the "empty" rows send the member with an empty string.
const QString missing = QStringLiteral("(missing)");

// The signing tool; exits with what it printed.
QString signTool(const QStringList &arguments, int *exitCode = nullptr)
{
    // Blocks until the tool ends or 30 s are over. The output is trimmed because a trailing
    // newline would spoil both the length check in initTestCase and the value sent as "file_sig".
    QProcess tool;
    tool.start(QStringLiteral(ZEL_UPDATE_SIGN), arguments);
    tool.waitForFinished(30000);
    if (exitCode)
        *exitCode = tool.exitCode();
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

} // namespace

// Plays both servers of an update, m_service for the answer to the check and m_nginx for the file,
// and lets a real UpdateWidget go through download, check and start. The signatures and the
// servers are made once in initTestCase; each row gets its own home folder and its own dialog.
class tst_InstallerSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signatureDecides_data();
    void signatureDecides();

private:
    UpdateWidget *createDialog(UpdateWidget::InstallMode mode);
    // Holds only while XDG_CACHE_HOME points at "cache" inside m_home, as init() sets it.
    QString updateDir() const { return m_home->path() + QStringLiteral("/cache/Zel/update/"); }
    QString installerPath() const
    {
        return updateDir() + installerFileName(QLatin1String(offeredVersion));
    }
    // This file in the update folder is the test's only evidence that the served script was
    // executed.
    bool installerRan() const { return QFileInfo::exists(updateDir() + QStringLiteral("installer-ran.txt")); }

    FaultServer m_service;
    NginxPeer m_nginx;
    QTemporaryDir m_files;
    // Replaced for each row, so a download or an "installer-ran.txt" of one row cannot be taken
    // for the next one's.
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_installer;
    QString m_goodSig;
    QString m_otherBytesSig;
    QString m_otherKeySig;
    // Turns null by itself when the dialog is destroyed through deleteLater(), so cleanup() never
    // deletes it a second time.
    QPointer<UpdateWidget> m_dialog;
    // Counts the dialog's requests to be taken down: one after a started installer, none after a
    // hand-over or a refusal.
    int m_removals = 0;
};

void tst_InstallerSignature::initTestCase()
{
    // The whole table hangs on ZEL_EXPECT_KEY; a build whose macro and built-in key disagree would
    // turn its expectations round, so it stops here.
    QCOMPARE(InstallerSignature::keyBuiltIn(), bool(ZEL_EXPECT_KEY));

    m_installer = readFile(QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/update/installer.sh"));
    QVERIFY(m_installer.startsWith("#!/bin/sh"));
    const QString installer = m_files.filePath(QStringLiteral("installer.exe"));
    QVERIFY(writeFile(installer, m_installer));
    // One newline more than the installer: its signature is made with the right key and is well
    // formed, but belongs to other bytes.
    QVERIFY(writeFile(m_files.filePath(QStringLiteral("other.bin")), m_installer + "\n"));

    int exitCode = -1;
    const QString secret = QStringLiteral(ZEL_TEST_UPDATE_SECRET);
    m_goodSig = signTool({QStringLiteral("sign"), secret, installer}, &exitCode);
    QCOMPARE(exitCode, 0);
    m_otherBytesSig = signTool({QStringLiteral("sign"), secret, m_files.filePath(QStringLiteral("other.bin"))}, &exitCode);
    QCOMPARE(exitCode, 0);
    const QString otherSecret = m_files.filePath(QStringLiteral("other.key"));
    signTool({QStringLiteral("keygen"), otherSecret}, &exitCode);
    QCOMPARE(exitCode, 0);
    m_otherKeySig = signTool({QStringLiteral("sign"), otherSecret, installer}, &exitCode);
    QCOMPARE(exitCode, 0);
    // A signature of 64 bytes in base64: 21 groups for 63 bytes and a padded one for the last
    // byte, 22 * 4 = 88 characters. The damaged signatures in signatureDecides are cut to fit this
    // length.
    QCOMPARE(m_goodSig.size(), 88);

    m_nginx.setDocumentRoot(m_files.path());
    QString error;
    QVERIFY2(m_nginx.start(&error), qPrintable(error));
    QVERIFY(m_service.listen());
    // The port is only known once m_service listens, so the routing comes last.
    ServiceRouting::install(m_service.port());
}

void tst_InstallerSignature::init()
{
    m_home.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid());
    // Both variables are set before the row creates its dialog, so that the paths it derives from
    // them lie in this row's home.
    qputenv("HOME", m_home->path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("cache"))));
    m_removals = 0;
}

void tst_InstallerSignature::cleanup()
{
    delete m_dialog;
}

UpdateWidget *tst_InstallerSignature::createDialog(UpdateWidget::InstallMode mode)
{
    auto *dialog = new UpdateWidget(nullptr);
    dialog->setInstallMode(mode);
    // Stands in for the dialog's owner. The dialog is the sender of this signal and still on the
    // call stack, so it is deleted later and not at once.
    connect(dialog, &UpdateWidget::destructUpdateWidget, this, [this, dialog] {
        ++m_removals;
        dialog->hide();
        dialog->deleteLater();
    });
    m_dialog = dialog;
    return dialog;
}

void tst_InstallerSignature::signatureDecides_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sig");
    QTest::addColumn<bool>("starts");
    // How long a refused installer is watched for a second download: a whole
    // minute on the real clock for one row, otherwise a moment with every
    // scheduled retry fired at once.
    QTest::addColumn<int>("watchMsec");
    // Started (the Windows way), or handed to the desktop's software installer.
    QTest::addColumn<bool>("handOver");
    // Without a key "file_sig" is not looked at, so !keyed makes each row with a bad or missing
    // signature one where the installer starts.
    const bool keyed = ZEL_EXPECT_KEY;
    // Filled in by name: the signatures are made in initTestCase.
    const QStringList types{QStringLiteral("force"), QStringLiteral("tip")};
    for (const QString &type : types) {
        const QByteArray t = type.toLatin1();
        QTest::newRow(t + " good") << type << "good" << true << 0 << false;
        QTest::newRow(t + " other bytes") << type << QStringLiteral("other bytes") << !keyed << (type == QStringLiteral("force") ? 60000 : 1000) << false;
        QTest::newRow(t + " other key") << type << "other key" << !keyed << 1000 << false;
        QTest::newRow(t + " missing") << type << missing << !keyed << 1000 << false;
    }
    QTest::newRow("force truncated") << "force" << "truncated" << !keyed << 1000 << false;
    QTest::newRow("force one byte short") << "force" << "one byte short" << !keyed << 1000 << false;
    QTest::newRow("force trailing garbage") << "force" << "trailing garbage" << !keyed << 1000 << false;
    QTest::newRow("force not base64") << "force" << "not base64" << !keyed << 1000 << false;
    QTest::newRow("force empty") << "force" << "empty" << !keyed << 1000 << false;
    QTest::newRow("handed over, force good") << "force" << "good" << true << 0 << true;
    QTest::newRow("handed over, tip other key") << "tip" << "other key" << !keyed << 1000 << true;
    QTest::newRow("handed over, force missing") << "force" << missing << !keyed << 1000 << true;
}

void tst_InstallerSignature::signatureDecides()
{
    QFETCH(QString, type);
    QFETCH(QString, sig);
    QFETCH(bool, starts);
    QFETCH(int, watchMsec);
    QFETCH(bool, handOver);
    RecordingOpener opener;
    // nginx runs for all rows and its requests add up, so the row counts its own transfers as a
    // difference.
    const int transfersBefore = nginxRequests(m_nginx, QStringLiteral("/installer.exe"), RequestKind::Transfer);

    // "truncated" keeps 60 of 88 characters, which are 15 whole groups and decode to 45 bytes;
    // "one byte short" encodes to 84 characters without padding. Both are valid base64 of the
    // wrong length. "trailing garbage" puts a further group behind the padding.
    const QHash<QString, QString> sigs{
        {QStringLiteral("good"), m_goodSig},
        {QStringLiteral("other bytes"), m_otherBytesSig},
        {QStringLiteral("other key"), m_otherKeySig},
        {QStringLiteral("truncated"), m_goodSig.left(60)},
        // 63 bytes, well-formed base64 of them.
        {QStringLiteral("one byte short"), QString::fromLatin1(QByteArray::fromBase64(m_goodSig.toLatin1()).left(63).toBase64())},
        {QStringLiteral("trailing garbage"), m_goodSig + QStringLiteral("AAAA")},
        {QStringLiteral("not base64"), QString(88, QLatin1Char('!'))},
        {QStringLiteral("empty"), QString()},
    };
    // The digest is right in each row, so a refusal can only come from the signature.
    QJsonObject result{{QStringLiteral("updateUrl"), m_nginx.url(QStringLiteral("/installer.exe"))}, {QStringLiteral("updateType"), type},
                       {QStringLiteral("file_md5"), md5Hex(m_installer)}, {QStringLiteral("versionNum"), QLatin1String(offeredVersion)}};
    if (sig != missing)
        result.insert(QStringLiteral("file_sig"), sigs.value(sig));
    m_service.setResponse(FaultServer::response(
        200, "OK", {}, QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("")}, {QStringLiteral("result"), result}}).toJson()));

    // Must be announced before the dialog exists. QtTest also fails the row if the message does
    // not come, so this checks that the keyless build says it.
    if (!ZEL_EXPECT_KEY)
        QTest::ignoreMessage(QtDebugMsg, "Updater: no update key built in, updates are not signature-checked");
    UpdateWidget *dialog = createDialog(handOver ? UpdateWidget::InstallMode::HandOver : UpdateWidget::InstallMode::Start);
    std::unique_ptr<ShortRetryClock> clock;
    // Only the 60000 row keeps the real retry timer; the others would otherwise have to wait out
    // its delays to show that no retry comes.
    if (watchMsec < 60000)
        clock.reset(new ShortRetryClock(dialog->findChild<QTimer *>(QStringLiteral("retryTimer"))));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    // A "tip" update waits for the user once it is downloaded, so the click is what sets off the
    // check; a "force" update goes on without one.
    if (type == QLatin1String("tip")) {
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
        QTest::mouseClick(action, Qt::LeftButton);
    }

    if (starts && handOver) {
        // The software installer gets the checked bytes; the dialog stays with its word.
        QTRY_COMPARE_WITH_TIMEOUT(opener.paths.size(), 1, 20000);
        QCOMPARE(opener.contents.value(0), m_installer);
        QCOMPARE(status->text(), QStringLiteral("请在软件安装器中继续安装"));
        QVERIFY(!installerRan());
        QCOMPARE(m_removals, 0);
        return;
    }
    if (starts) {
        QTRY_VERIFY_WITH_TIMEOUT(installerRan(), 20000);
        QVERIFY(opener.paths.isEmpty());
        QCOMPARE(m_removals, 1);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), notInstalledText, 20000);
    // Refused like a digest mismatch: the file is gone, nothing was started,
    // and nothing is fetched again in this run.
    QVERIFY(!QFileInfo::exists(installerPath()));
    QCOMPARE(action->text(), QStringLiteral("关闭"));
    QTest::qWait(watchMsec);
    // The one transfer is the download that was refused; a second would mean that the refusal was
    // treated like a failed connection.
    QCOMPARE(nginxRequests(m_nginx, QStringLiteral("/installer.exe"), RequestKind::Transfer) - transfersBefore, 1);
    if (clock)
        QVERIFY(!clock->armed());
    QVERIFY(!installerRan());
    QVERIFY(opener.paths.isEmpty());
    QVERIFY(!QFileInfo::exists(installerPath()));
    // No checked copy is left behind either.
    QCOMPARE(QDir(updateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(m_removals, 0);
}

QTEST_MAIN(tst_InstallerSignature)
#include "tst_installersignature.moc"
