// The signature of the installer as the dialog meets it, from a real nginx.
// Built twice: with the test key made at build time (ZEL_EXPECT_KEY 1), where
// only a valid "file_sig" lets the installer start, and without a key
// (ZEL_EXPECT_KEY 0), where "file_sig" is not looked at.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "clicklabel.h"
#include "installerfixture.h"
#include "installersignature.h"
#include "updatedialogtest.h"
#include "updatewidget.h"

using namespace InstallerFixture;

namespace {

// The dialog's word for an update that ends in this run without installing.
const QString notInstalledText = QStringLiteral("本次更新未完成，将继续使用当前版本");
// A marker, not a signature: signatureDecides leaves "file_sig" out of the answer for it, while
// the "empty" rows send the member with an empty string.
const QString missing = QStringLiteral("(missing)");

} // namespace

class tst_InstallerSignature : public UpdateDialogTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signatureDecides_data();
    void signatureDecides();

private:
    bool installerRan() const { return installerRun().ran; }

    // The other key, and the bytes it signs, outside what nginx serves.
    QTemporaryDir m_keys;
    QString m_goodSig;
    QString m_otherBytesSig;
    QString m_otherKeySig;
};

void tst_InstallerSignature::initTestCase()
{
    QCOMPARE(InstallerSignature::keyBuiltIn(), bool(ZEL_EXPECT_KEY));

    QString error;
    QVERIFY2(startPeers(&error), qPrintable(error));
    const QString otherBytes = m_keys.filePath(QStringLiteral("other.bin"));
    QVERIFY(TestFiles::writeFile(otherBytes, m_installer + "\n"));

    const SigningTool tool(QStringLiteral(ZEL_UPDATE_SIGN));
    const QString secret = QStringLiteral(ZEL_TEST_UPDATE_SECRET);
    const QString otherSecret = m_keys.filePath(QStringLiteral("other.key"));
    m_goodSig = tool.sign(secret, m_site.filePath(QStringLiteral("/installer.exe")));
    m_otherBytesSig = tool.sign(secret, otherBytes);
    QVERIFY(!tool.keygen(otherSecret).isEmpty());
    m_otherKeySig = tool.sign(otherSecret, m_site.filePath(QStringLiteral("/installer.exe")));
    // Base64 of 64 bytes each.
    for (const QString &sig : {m_goodSig, m_otherBytesSig, m_otherKeySig})
        QCOMPARE(sig.size(), 88);
}

void tst_InstallerSignature::init()
{
    QVERIFY(newHome());
}

void tst_InstallerSignature::cleanup()
{
    deleteDialog();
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
    const int transfersBefore = nginxRequests(m_site.nginx(), QStringLiteral("/installer.exe"), RequestKind::Transfer);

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
    offer(type, m_installerUrl, md5Hex(m_installer),
          sig == missing ? QJsonValue(QJsonValue::Undefined) : QJsonValue(sigs.value(sig)));

    if (!ZEL_EXPECT_KEY)
        QTest::ignoreMessage(QtDebugMsg, "Updater: no update key built in, updates are not signature-checked");
    UpdateWidget *dialog = createDialog(handOver ? UpdateWidget::InstallMode::HandOver : UpdateWidget::InstallMode::Start);
    std::unique_ptr<ShortRetryClock> clock;
    if (watchMsec < 60000)
        clock.reset(new ShortRetryClock(dialog->findChild<QTimer *>(QStringLiteral("retryTimer"))));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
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
    QCOMPARE(nginxRequests(m_site.nginx(), QStringLiteral("/installer.exe"), RequestKind::Transfer) - transfersBefore, 1);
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
