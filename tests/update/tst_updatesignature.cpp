// The Ed25519ph check over files, and the signing tool that makes the key and
// the signatures it checks.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sodium.h>

#include <sys/stat.h>

#include "installerfixture.h"
#include "signedinstaller.h"
#include "updatesignature.h"

using namespace InstallerFixture;
using namespace TestFiles;
using zel::update::SignatureCheck;

// Tests file signature checking from two sides: against keys and signatures that libsodium makes
// in this process, and against the signing tool run as a separate command. One setup step writes
// the payload files and a reference signature, and the later tests share them through the
// temporary folder. The table-driven check damages one input per row and names the result expected
// for it. The tool tests then cross over: the library check accepts the tool's signature, and the
// tool accepts the reference one. Throughout, tool exit code 0 means success, 1 a signature that
// does not hold, and 2 a command that could not be carried out.
Q_DECLARE_METATYPE(SignatureCheck)

namespace {

const SigningTool signingTool(QStringLiteral(ZEL_UPDATE_SIGN));

// Standard alphabet with padding, so the text length is fixed by the size: a 32-byte key gives 44
// characters, a 64-byte signature 88, the last two of them "==".
QString b64(const unsigned char *bytes, size_t size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), int(size)).toBase64());
}

} // namespace

class tst_UpdateSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verify_data();
    void verify();
    // Qt Test runs the slots in declaration order, and this one reads changed.bin, which
    // verify_data() writes. Keep it after verify().
    void toolRoundTrip();
    void toolKeygenRefusesToOverwrite();
    void toolErrors_data();
    void toolErrors();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Removed with all its contents on destruction, including the secret keys the tool writes
    // there.
    QTemporaryDir m_dir;
    // A file several read pieces long, not a multiple of one.
    QByteArray m_big;
    // The reference key pair as raw bytes, made anew on each run; the tool never sees the secret
    // half.
    unsigned char m_pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_sk[crypto_sign_SECRETKEYBYTES];
    QString m_bigSig;
};

void tst_UpdateSignature::initTestCase()
{
    // Comes before the first libsodium call, and a failure here keeps the other tests from
    // running.
    QVERIFY(zel::update::cryptoReady());
    crypto_sign_keypair(m_pk, m_sk);
    m_big = payload(int(3 * zel::update::readPieceBytes + 12345));
    QVERIFY(writeFile(path(QStringLiteral("big.bin")), m_big));
    QVERIFY(writeFile(path(QStringLiteral("empty.bin")), QByteArray()));

    // The reference signer: libsodium's multi-part Ed25519ph in one piece.
    crypto_sign_state state;
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_init(&state);
    // One call is enough: Ed25519ph signs the SHA-512 of the whole stream, so the signature does
    // not depend on how a verifier splits the file into pieces.
    crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(m_big.constData()), m_big.size());
    crypto_sign_final_create(&state, sig, nullptr, m_sk);
    m_bigSig = b64(sig, sizeof sig);
}

void tst_UpdateSignature::verify_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("sig");
    QTest::addColumn<QString>("file");
    // A custom type can be a column only because of Q_DECLARE_METATYPE above.
    QTest::addColumn<SignatureCheck>("expected");

    const QString key = b64(m_pk, sizeof m_pk);
    unsigned char sig[crypto_sign_BYTES];

    // The plain Ed25519 signature of the same bytes is another scheme.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(m_big.constData()),
                         m_big.size(), m_sk);
    // Encoded at once, because the buffer is reused for the next signature.
    const QString pureSig = b64(sig, sizeof sig);

    crypto_sign_state state;
    crypto_sign_init(&state);
    // No update between init and final: this signs the hash of zero bytes, which is what empty.bin
    // holds.
    crypto_sign_final_create(&state, sig, nullptr, m_sk);
    const QString emptySig = b64(sig, sizeof sig);

    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES];
    unsigned char otherSk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPk, otherSk);

    // Flipped in the decoded bytes, not in the text, so the result is still valid Base64 of 64
    // bytes and has to fail in the cryptographic check, not in parsing.
    QByteArray flipped = QByteArray::fromBase64(m_bigSig.toLatin1());
    flipped[10] = char(flipped[10] ^ 1);
    const QByteArray rawKey = QByteArray::fromBase64(key.toLatin1());

    QByteArray changed = m_big;
    // Byte 7 of the third piece: a check that hashed only the first piece or two would miss the
    // change.
    const int at = int(2 * zel::update::readPieceBytes) + 7;
    changed[at] = char(changed.at(at) ^ 0x20);
    QVERIFY(writeFile(path(QStringLiteral("changed.bin")), changed));
    QVERIFY(writeFile(path(QStringLiteral("longer.bin")), m_big + '\0'));
    QVERIFY(writeFile(path(QStringLiteral("shorter.bin")), m_big.left(m_big.size() - 1)));

    const QString big = path(QStringLiteral("big.bin"));
    // Down to "plain Ed25519" the keys and signatures are well formed, so the file's bytes or the
    // key decide. The rows after that break the encoding or the path, each with its own result.
    QTest::newRow("ok, several pieces") << key << m_bigSig << big << SignatureCheck::Ok;
    QTest::newRow("ok, empty file") << key << emptySig << path(QStringLiteral("empty.bin")) << SignatureCheck::Ok;
    QTest::newRow("one byte changed") << key << m_bigSig << path(QStringLiteral("changed.bin")) << SignatureCheck::Mismatch;
    QTest::newRow("one byte more") << key << m_bigSig << path(QStringLiteral("longer.bin")) << SignatureCheck::Mismatch;
    QTest::newRow("one byte less") << key << m_bigSig << path(QStringLiteral("shorter.bin")) << SignatureCheck::Mismatch;
    QTest::newRow("other key") << b64(otherPk, sizeof otherPk) << m_bigSig << big << SignatureCheck::Mismatch;
    QTest::newRow("signature bit flipped") << key << QString::fromLatin1(flipped.toBase64()) << big
                                           << SignatureCheck::Mismatch;
    QTest::newRow("plain Ed25519") << key << pureSig << big << SignatureCheck::Mismatch;
    // 84 characters are 21 whole quads, valid Base64 for 63 bytes, one too few.
    QTest::newRow("signature truncated") << key << m_bigSig.left(84) << big << SignatureCheck::BadSignature;
    // Drops one of the two "=", leaving a last group of three characters.
    QTest::newRow("signature cut mid-quad") << key << m_bigSig.left(87) << big << SignatureCheck::BadSignature;
    QTest::newRow("signature too long") << key << m_bigSig + QStringLiteral("AAAA") << big << SignatureCheck::BadSignature;
    QTest::newRow("signature not base64") << key << QString(88, QLatin1Char('*')) << big << SignatureCheck::BadSignature;
    // Again 88 characters in total, so the length of the text alone does not give it away.
    QTest::newRow("signature with newline") << key << m_bigSig.left(87) + QStringLiteral("\n") << big
                                            << SignatureCheck::BadSignature;
    QTest::newRow("signature empty") << key << QString() << big << SignatureCheck::BadSignature;
    QTest::newRow("key empty") << QString() << m_bigSig << big << SignatureCheck::BadKey;
    // 31 bytes also encode to 44 characters, as a real key does; only the decoded length tells
    // them apart.
    QTest::newRow("key 31 bytes") << QString::fromLatin1(rawKey.left(31).toBase64()) << m_bigSig << big
                                  << SignatureCheck::BadKey;
    // 43 characters and one "=" have the shape of a 32-byte key, but "-" is not in the standard
    // alphabet.
    QTest::newRow("key url-safe alphabet") << QString(43, QLatin1Char('-')) + QStringLiteral("=") << m_bigSig << big << SignatureCheck::BadKey;
    QTest::newRow("missing file") << key << m_bigSig << path(QStringLiteral("absent.bin")) << SignatureCheck::Unreadable;
    // On POSIX systems a directory can be opened for reading and fails only at the read, so that
    // error has to be reported too.
    QTest::newRow("directory") << key << m_bigSig << m_dir.path() << SignatureCheck::Unreadable;
}

void tst_UpdateSignature::verify()
{
    QFETCH(QString, key);
    QFETCH(QString, sig);
    QFETCH(QString, file);
    QFETCH(SignatureCheck, expected);
    const SignatureCheck result = zel::update::verifyFileSignature(
        key.toStdString(), sig.toStdString(), QFile::encodeName(file).toStdString());
    // Compares the descriptions so that a failure prints words; two results count as different
    // only if their descriptions differ.
    QCOMPARE(zel::update::describe(result), zel::update::describe(expected));
}

void tst_UpdateSignature::toolRoundTrip()
{
    const QString secret = path(QStringLiteral("round.key"));
    const SigningTool::Run keygen = signingTool.run({QStringLiteral("keygen"), secret});
    QCOMPARE(keygen.exitCode, 0);
    // Exactly the Base64 of 32 bytes, with no line end, so it can be passed on as an argument
    // unchanged.
    QCOMPARE(keygen.out.size(), 44);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(secret).constData(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits in the comparison, besides the
    // permissions.
    QCOMPARE(int(st.st_mode & 07777), 0600);

    const SigningTool::Run sign = signingTool.run({QStringLiteral("sign"), secret, path(QStringLiteral("big.bin"))});
    QCOMPARE(sign.exitCode, 0);
    QCOMPARE(sign.out.size(), 88);
    // The client's check accepts what the tool signs.
    QCOMPARE(zel::update::verifyFileSignature(keygen.out.toStdString(), sign.out.toStdString(),
                                              QFile::encodeName(path(QStringLiteral("big.bin"))).toStdString()),
             SignatureCheck::Ok);
    QCOMPARE(signingTool.run({QStringLiteral("verify"), keygen.out, path(QStringLiteral("big.bin")), sign.out}).exitCode, 0);
    QCOMPARE(signingTool.run({QStringLiteral("verify"), keygen.out, path(QStringLiteral("changed.bin")), sign.out}).exitCode, 1);
    // 80 characters decode to 60 bytes: a malformed signature ends with 1, like a wrong one.
    QCOMPARE(signingTool.run({QStringLiteral("verify"), keygen.out, path(QStringLiteral("big.bin")), sign.out.left(80)}).exitCode, 1);
    // And the tool accepts what the reference signer made.
    QCOMPARE(signingTool.run({QStringLiteral("verify"), b64(m_pk, sizeof m_pk), path(QStringLiteral("big.bin")), m_bigSig}).exitCode, 0);

    // Two keys are never the same.
    const SigningTool::Run second = signingTool.run({QStringLiteral("keygen"), path(QStringLiteral("second.key"))});
    QCOMPARE(second.exitCode, 0);
    QVERIFY(second.out != keygen.out);
    QCOMPARE(signingTool.run({QStringLiteral("verify"), second.out, path(QStringLiteral("big.bin")), sign.out}).exitCode, 1);
}

void tst_UpdateSignature::toolKeygenRefusesToOverwrite()
{
    const QString secret = path(QStringLiteral("keep.key"));
    QCOMPARE(signingTool.run({QStringLiteral("keygen"), secret}).exitCode, 0);
    const QByteArray before = readFile(secret);
    const SigningTool::Run again = signingTool.run({QStringLiteral("keygen"), secret});
    QCOMPARE(again.exitCode, 2);
    // On success the output is the public key, so a refused run must not print one that belongs to
    // no stored secret.
    QVERIFY(again.out.isEmpty());
    QVERIFY2(again.err.contains(QStringLiteral("refusing to overwrite")), qPrintable(again.err));
    QCOMPARE(readFile(secret), before);

    // Nor through a dangling link: the key would land where the link points.
    const QString link = path(QStringLiteral("dangling.key"));
    // An existence test that follows links reports a dangling one as absent, so the refusal has to
    // hold for the link itself.
    QVERIFY(QFile::link(path(QStringLiteral("nowhere/target.key")), link));
    QCOMPARE(signingTool.run({QStringLiteral("keygen"), link}).exitCode, 2);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("nowhere"))));
}

void tst_UpdateSignature::toolErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    const QString big = path(QStringLiteral("big.bin"));
    QVERIFY(writeFile(path(QStringLiteral("garbage.key")), QByteArrayLiteral("not a key\n")));
    const QString key = path(QStringLiteral("errors.key"));
    // keygen refuses an existing file, so it runs only when the key is not there yet.
    QVERIFY(QFileInfo::exists(key) || signingTool.run({QStringLiteral("keygen"), key}).exitCode == 0);
    QTest::newRow("no command") << QStringList() << 2;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("encrypt"), big} << 2;
    QTest::newRow("keygen without file") << QStringList{QStringLiteral("keygen")} << 2;
    QTest::newRow("keygen in a missing folder") << QStringList{QStringLiteral("keygen"), path(QStringLiteral("no/such/dir.key"))} << 2;
    QTest::newRow("sign with a missing key") << QStringList{QStringLiteral("sign"), path(QStringLiteral("absent.key")), big} << 2;
    QTest::newRow("sign with garbage as key") << QStringList{QStringLiteral("sign"), path(QStringLiteral("garbage.key")), big} << 2;
    QTest::newRow("sign a missing file") << QStringList{QStringLiteral("sign"), key, path(QStringLiteral("absent.bin"))} << 2;
    QTest::newRow("sign a directory") << QStringList{QStringLiteral("sign"), key, m_dir.path()} << 2;
    QTest::newRow("sign, extra argument") << QStringList{QStringLiteral("sign"), key, big, big} << 2;
    QTest::newRow("verify a missing file") << QStringList{QStringLiteral("verify"), b64(m_pk, sizeof m_pk), path(QStringLiteral("absent.bin")), m_bigSig} << 2;
    QTest::newRow("verify, bad key") << QStringList{QStringLiteral("verify"), QStringLiteral("AAAA"), big, m_bigSig} << 2;
    // The one row with 1: an unusable signature counts as a failed check, while an unusable key,
    // as in the row above, counts as a bad command.
    QTest::newRow("verify, bad signature") << QStringList{QStringLiteral("verify"), b64(m_pk, sizeof m_pk), big, QStringLiteral("AAAA")} << 1;
    QTest::newRow("verify, too few") << QStringList{QStringLiteral("verify"), b64(m_pk, sizeof m_pk), big} << 2;
}

void tst_UpdateSignature::toolErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const SigningTool::Run run = signingTool.run(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // Code 1 is an answer, not an error, so nothing is asked of its output here.
    if (exitCode == 2) {
        QVERIFY(run.out.isEmpty());
        QVERIFY(!run.err.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_UpdateSignature)
#include "tst_updatesignature.moc"
