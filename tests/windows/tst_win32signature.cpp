// The update signature check of the Windows build (libsodium cross-built
// from Debian's source), run under Wine against signatures of the native
// signing tool.
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

#include "signedinstaller.h"
#include "testfiles.h"
#include "wineprefix.h"

// Checks signatures across two builds: the native tool makes keys and a signature, and the Windows
// program run under Wine has to judge them. initTestCase writes an installer and a copy that
// differs in one bit, creates two keys and signs the installer with the first. Each row of
// check_data then picks a key, a signature and a file from that shared material, and check()
// compares the exit status and the printed reason.
class tst_Win32Signature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void check_data();
    void check();

private:
    std::unique_ptr<WinePrefix> m_wine;
    QString m_key;
    QString m_otherKey;
    QString m_sig;
};

void tst_Win32Signature::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZEL_SIGNATURECHECK_EXE)));
    m_wine = std::make_unique<WinePrefix>();
    QVERIFY(m_wine->isValid());
    const QString dir = m_wine->path();
    // Several read pieces and a name outside ASCII, as a Chinese user's
    // data folder has.
    QByteArray bytes(200 * 1024 + 77, Qt::Uninitialized);
    // Sets every byte, as the array starts uninitialized. i * 131 alone repeats every 256 bytes;
    // the shifted part changes every 512, so pieces read in the wrong order would not look alike.
    // The size is 204877 bytes, no multiple of 1024, so the last piece is a short one.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    QVERIFY(TestFiles::writeFile(dir + QStringLiteral("/安装程序.exe"), bytes));
    // Flips a single bit far into the data, after the good file is written. The copy keeps its
    // length, so only the content can give it away.
    bytes[150000] = char(bytes.at(150000) ^ 1);
    QVERIFY(TestFiles::writeFile(dir + QStringLiteral("/changed.exe"), bytes));

    const SigningTool tool(QStringLiteral(ZEL_UPDATE_SIGN));
    m_key = tool.keygen(dir + QStringLiteral("/update.key"));
    m_otherKey = tool.keygen(dir + QStringLiteral("/other.key"));
    m_sig = tool.sign(dir + QStringLiteral("/update.key"), dir + QStringLiteral("/安装程序.exe"));
    // Base64 of 32 bytes has 44 characters and of 64 bytes 88. A tool that failed and returned
    // nothing is caught here.
    QCOMPARE(m_key.size(), 44);
    QCOMPARE(m_otherKey.size(), 44);
    QCOMPARE(m_sig.size(), 88);
}

void tst_Win32Signature::check_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("result");
    const QString installer = QStringLiteral("安装程序.exe");
    QTest::newRow("good") << "good" << installer << 0 << "signature holds";
    QTest::newRow("other bytes") << "good" << "changed.exe" << 1 << "signature does not hold";
    QTest::newRow("other key") << "other key" << installer << 1 << "signature does not hold";
    // The first 60 characters are still well-formed base64, but decode to 45 bytes, so it is the
    // length that must be refused.
    QTest::newRow("truncated") << "truncated" << installer << 1 << "signature is not base64 of 64 bytes";
    QTest::newRow("missing file") << "good" << "absent.exe" << 1 << "file cannot be read";
}

void tst_Win32Signature::check()
{
    QFETCH(QString, which);
    QFETCH(QString, file);
    QFETCH(int, status);
    QFETCH(QString, result);
    const QString key = which == QLatin1String("other key") ? m_otherKey : m_key;
    const QString sig = which == QLatin1String("truncated") ? m_sig.left(60) : m_sig;
    QByteArray output;
    QCOMPARE(m_wine->run(QStringLiteral(ZEL_SIGNATURECHECK_EXE), {key, sig, file}, &output, m_wine->path()),
             status);
    // Three different reasons share status 1, so the text has to match as well.
    QCOMPARE(parseReport(output).value(QStringLiteral("result")), result);
}

QTEST_GUILESS_MAIN(tst_Win32Signature)
#include "tst_win32signature.moc"
