// A build with a code-signing certificate: launcher.exe, Zel.exe, the
// installer and the uninstaller that the installer writes all carry
// signatures that osslsigncode verifies against the certificate, each as
// the student gets it (the programs and the uninstaller as installed under
// Wine, the uninstaller with its own file description and still starting
// and removing the client). The key's password, given in the environment,
// shows in no output.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "installerbuild.h"
#include "peresources.h"
#include "wineprefix.h"

namespace {

// Encrypts the key in initTestCase, goes into the environment of the good build, and is then
// searched for in that build's output. It has to stay a text that no tool prints by chance, or the
// search would fail without a leak.
const char password[] = "s3cret-Pa55word";

} // namespace

// initTestCase makes one key and certificate for all tests. Each build then works in its own
// sub-folder of m_dir, named by the caller, so a failed build cannot pass off another's installer
// as its own.
class tst_InstallerSigning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signsWhatTheStudentRuns();
    void wrongPasswordFailsTheBuild();
    void describingRefusesWhatItCannotKeepWhole_data();
    void describingRefusesWhatItCannotKeepWhole();

private:
    static QString verify(const QString &file, const QString &certificate);
    static QString fileDescription(const QString &file);
    // A signing script as the build writes it for ZEL_SIGN_CERT and ZEL_SIGN_KEY.
    QString writeSigningScript(const QString &name);
    // The installer's path; the tests take an empty one as a failed build. What the build printed
    // goes to output either way, for the password search and the failure messages.
    QString buildSigned(const QString &name, const QByteArray &passwordGiven, QByteArray *output);

    // Deleted with all it holds when the test object goes, so the key and the built installers do
    // not outlive the run.
    QTemporaryDir m_dir;
    QString m_certificate;
    QString m_key;
};

void tst_InstallerSigning::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_certificate = m_dir.filePath(QStringLiteral("signer.pem"));
    m_key = m_dir.filePath(QStringLiteral("signer.key"));
    // A throw-away code-signing certificate whose key is encrypted.
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // With -x509 the certificate is self-signed, which lets verify() pass the same file as the CA
    // to trust. The subject given here is the one verify() looks for, so the two must change
    // together.
    openssl.start(QStringLiteral(ZEL_OPENSSL),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-keyout"), m_key, QStringLiteral("-out"), m_certificate,
                   QStringLiteral("-passout"), QStringLiteral("pass:") + QLatin1String(password),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Zel test signer"),
                   QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,digitalSignature"),
                   QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=codeSigning")});
    QVERIFY(openssl.waitForFinished(60000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
}

// osslsigncode's verdict: "ok", or what it said.
QString tst_InstallerSigning::verify(const QString &file, const QString &certificate)
{
    QProcess check;
    // Errors come on the other channel; merged, they end up in the returned text.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral(ZEL_OSSLSIGNCODE),
                {QStringLiteral("verify"), QStringLiteral("-CAfile"), certificate, QStringLiteral("-in"), file});
    if (!check.waitForFinished(60000))
        return QStringLiteral("osslsigncode did not end");
    const QString output = QString::fromUtf8(check.readAll());
    // The exit code alone does not say who signed. The subject must be that of the test's
    // certificate as well.
    if (check.exitCode() == 0 && output.contains(QLatin1String("Signature verification: ok"))
        && output.contains(QLatin1String("CN=Zel test signer")))
        return QStringLiteral("ok");
    // The file's name comes first, so a failed comparison shows which of the programs it was
    // about.
    return file + QLatin1Char('\n') + output;
}

// The FileDescription of the version resource's string tables, when they
// agree.
QString tst_InstallerSigning::fileDescription(const QString &file)
{
    QStringList seen;
    for (const PeResource &resource : peResources(file)) {
        if (resource.type == PeVersion)
            seen << peVersionInfo(resource.data).strings.value(QStringLiteral("FileDescription"));
    }
    // Equal descriptions shrink to one; differing ones, say A and B, come back as "A|B" and match
    // no expected text. A file without a version resource gives an empty string.
    seen.removeDuplicates();
    return seen.join(QLatin1Char('|'));
}

QString tst_InstallerSigning::writeSigningScript(const QString &name)
{
    const QString path = m_dir.filePath(name + QStringLiteral("-signing.cmake"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    // CMake takes bracket arguments literally, so backslashes, spaces or a "$" in a path need no
    // escaping. The variables are set before the include, which runs sign.cmake at once. The
    // password is not written here; it travels in the environment only.
    script.write("set(OSSLSIGNCODE [==[" ZEL_OSSLSIGNCODE "]==])\n");
    script.write("set(CERT [==[" + m_certificate.toUtf8() + "]==])\n");
    script.write("set(KEY [==[" + m_key.toUtf8() + "]==])\n");
    script.write("set(NAME [==[" ZEL_INSTALL_NAME "]==])\n");
    script.write("include([==[" ZEL_SOURCE_DIR "/installer/sign.cmake]==])\n");
    return path;
}

QString tst_InstallerSigning::buildSigned(const QString &name, const QByteArray &passwordGiven, QByteArray *output)
{
    const QString folder = m_dir.filePath(name);
    const QString client = folder + QStringLiteral("/client");
    // Creates the build's folder along with the client folder in it.
    QDir().mkpath(client);
    QFile::copy(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"), client + QStringLiteral("/Zel.exe"));
    const QString script = writeSigningScript(name);
    // The build's tools inherit this process's environment.
    qputenv("ZEL_SIGN_PASSWORD", passwordGiven);
    const QString installer = buildInstaller(folder, QStringLiteral(ZEL_PROJECT_VERSION), client, script, output);
    // Otherwise later processes, such as the installer run under Wine, would inherit the password.
    qunsetenv("ZEL_SIGN_PASSWORD");
    return installer;
}

void tst_InstallerSigning::signsWhatTheStudentRuns()
{
    // The build's own installer is unsigned: the check can fail.
    QVERIFY(verify(QStringLiteral(ZEL_INSTALLER), m_certificate) != QLatin1String("ok"));

    QByteArray output;
    const QString installer = buildSigned(QStringLiteral("signed"), password, &output);
    QVERIFY2(!installer.isEmpty(), output.constData());
    QVERIFY2(!output.contains(password), output.constData());
    QCOMPARE(verify(installer, m_certificate), QStringLiteral("ok"));

    WinePrefix wine;
    // No X server is asked for: both the install and the uninstall below run silently.
    const QString failure = wine.prepare(false);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(wine.run(WinePrefix::windowsPath(installer), {QStringLiteral("silenceInstall")}), 0);
    // The uninstaller exists as a file only once the installer has run, so these checks must come
    // after the install and before the uninstall.
    for (const QString &program : {QStringLiteral("uninstall.exe"), QStringLiteral("launcher.exe"), QStringLiteral("Zel.exe")}) {
        const QString installed = wine.installFolder() + QLatin1Char('/') + program;
        QVERIFY2(QFile::exists(installed), qPrintable(installed));
        QCOMPARE(verify(installed, m_certificate), QStringLiteral("ok"));
    }
    QCOMPARE(fileDescription(installer), QStringLiteral(ZEL_INSTALL_NAME " Installer"));
    QCOMPARE(fileDescription(wine.installFolder() + QStringLiteral("/uninstall.exe")),
             QStringLiteral(ZEL_INSTALL_NAME " Uninstall"));
    // The signed uninstaller passes its own integrity check and works.
    const QString folder = WinePrefix::windowsPath(wine.installFolder());
    // With "_?=" NSIS runs the uninstaller in place instead of from a temporary copy, so the exit
    // code is that of the removal and the files can be checked right after. NSIS wants this
    // argument last.
    QCOMPARE(wine.run(folder + QStringLiteral("\\uninstall.exe"), {QStringLiteral("/S"), QStringLiteral("_?=") + folder}), 0);
    QVERIFY(!QFile::exists(wine.installFolder() + QStringLiteral("/Zel.exe")));
    QVERIFY(!QFile::exists(wine.installFolder() + QStringLiteral("/launcher.exe")));
}

void tst_InstallerSigning::wrongPasswordFailsTheBuild()
{
    QByteArray output;
    QVERIFY(buildSigned(QStringLiteral("wrong"), "not-the-password", &output).isEmpty());
    QVERIFY2(!output.contains("not-the-password"), output.constData());
    // Shows that the build got as far as signing, rather than failing earlier for another reason.
    QVERIFY2(output.contains("signing"), output.constData());
    // No unsigned installer may be left where a good build puts its own. The folder repeats the
    // name given to buildSigned; if they differed, this check would pass without testing anything.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("wrong/Zel_Installer_V" ZEL_PROJECT_VERSION ".exe"))));
}

// In the first row both texts are the same, so their length cannot be what causes the refusal.
void tst_InstallerSigning::describingRefusesWhatItCannotKeepWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // A program without an uninstaller's integrity check would be changed
    // without it; a longer text would move what follows it.
    QTest::newRow("no integrity check") << QStringLiteral(ZEL_LAUNCHER_DIR "/launcher.exe")
                                        << QStringLiteral(ZEL_INSTALL_NAME) << QStringLiteral(ZEL_INSTALL_NAME);
    // "Installer" has 9 letters and "Uninstaller" 11, so the text would grow by two. "Uninstall",
    // which the signed uninstaller carries, has 9 and fits exactly.
    QTest::newRow("another length") << QStringLiteral(ZEL_INSTALLER) << QStringLiteral(ZEL_INSTALL_NAME " Installer")
                                    << QStringLiteral(ZEL_INSTALL_NAME " Uninstaller");
}

void tst_InstallerSigning::describingRefusesWhatItCannotKeepWhole()
{
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    const QString copy = m_dir.filePath(QStringLiteral("described.exe"));
    // Both rows use the same name, and QFile::copy does not overwrite an existing file.
    QFile::remove(copy);
    QVERIFY(QFile::copy(file, copy));
    QFile original(file);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QProcess describe;
    describe.start(QStringLiteral(ZEL_PE_DESCRIPTION), {copy, from, to});
    QVERIFY(describe.waitForFinished(60000));
    // A refusal is exit code 1 and, as compared below, a file that is unchanged byte for byte.
    QCOMPARE(describe.exitCode(), 1);
    QFile described(copy);
    QVERIFY(described.open(QIODevice::ReadOnly));
    QVERIFY(described.readAll() == original.readAll());
}

QTEST_GUILESS_MAIN(tst_InstallerSigning)
#include "tst_installersigning.moc"
