// The Debian package in the hands of a user without root: dpkg installs it
// into a root folder of the user's own (as apt would into /, its files not
// the user's to write), the installed client follows the option the user
// keeps in the user's configuration folder, an update offered by the demo service reaches the
// desktop's software installer (a recording handler behind xdg-open), and
// removing the package leaves nothing under the root's /usr. Run as root,
// the user is "nobody".
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "demoservice.h"
#include "installerfixture.h"
#include "manifestguard.h"

using namespace InstallerFixture;
using namespace TestFiles;

namespace {

const QString user = QStringLiteral("nobody");

// The program as the user: through setpriv when this test runs as root.
QStringList asUser(const QString &program, const QStringList &arguments)
{
    if (::geteuid() != 0)
        return QStringList{program} + arguments;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=") + user, QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
           + arguments;
}

int runAsUser(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    const QStringList command = asUser(program, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitCode();
}

// Hands a folder made by the test to the user.
bool giveToUser(const QString &path)
{
    if (::geteuid() != 0)
        return true;
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user + QStringLiteral(":nogroup"), path}) == 0;
}

QStringList listing(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

class tst_PackageUser : public QObject
{
    Q_OBJECT

private slots:
    void installKeepUpdateRemove();

private:
    ManifestGuard m_manifest{QStringLiteral(ZEL_BINARY_DIR "/install_manifest.txt")};
};

void tst_PackageUser::installKeepUpdateRemove()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folders the user works in must be open to it.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::ExeOther));

    const QString out = dir.filePath(QStringLiteral("out"));
    QProcess cpack;
    cpack.setWorkingDirectory(QStringLiteral(ZEL_BINARY_DIR));
    cpack.setProcessChannelMode(QProcess::MergedChannels);
    cpack.start(QStringLiteral(ZEL_CPACK_COMMAND), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out,
                                                    QStringLiteral("--config"),
                                                    QStringLiteral(ZEL_BINARY_DIR "/CPackConfig.cmake")});
    QVERIFY(cpack.waitForFinished(240000));
    QVERIFY2(cpack.exitCode() == 0, cpack.readAll().constData());
    const QString deb = out + QStringLiteral("/zel_" ZEL_PROJECT_VERSION "_amd64.deb");
    QVERIFY(QFileInfo(deb).isFile());
    QVERIFY(giveToUser(out));

    // dpkg's own database inside the root, as on a fresh system.
    const QString root = dir.filePath(QStringLiteral("root"));
    for (const char *folder : {"var/lib/dpkg/updates", "var/lib/dpkg/info", "var/lib/dpkg/triggers"})
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)));
    QVERIFY(writeFile(root + QStringLiteral("/var/lib/dpkg/status"), QByteArray()));
    QVERIFY(giveToUser(root));
    // The libraries are the system's, outside this root's database.
    const QStringList dpkg{QStringLiteral("--force-not-root"), QStringLiteral("--root=") + root};
    QByteArray output;
    QCOMPARE(runAsUser(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("--force-depends"), QStringLiteral("-i"), deb},
                       &output),
             0);
    const QString program = root + QStringLiteral("/usr/lib/zel/Zel");
    QVERIFY2(QFileInfo(program).isExecutable(), output.constData());
    // As under / the package's files are not the user's to change.
    QCOMPARE(runAsUser(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w"), root + QStringLiteral("/usr")}), 0);
    const QStringList installed = listing(root + QStringLiteral("/usr"));

    DemoService service;
    const QString state = dir.filePath(QStringLiteral("state"));
    QVERIFY(startSignedDemo(service, state, QStringLiteral(ZEL_UPDATE_SIGN), QString()));

    const QString home = dir.filePath(QStringLiteral("home"));
    const RecordingDesktop desktop{dir.filePath(QStringLiteral("desktop"))};
    QVERIFY(QDir().mkpath(home));
    QVERIFY(desktop.install());
    // The user's kept option: the service's test environment.
    const QString optionFile = desktop.root + QStringLiteral("/config/Zel/config.json");
    QVERIFY(QDir().mkpath(QFileInfo(optionFile).path()));
    QVERIFY(writeFile(optionFile, "{\"dev_en_on\": \"1\"}\n"));
    QVERIFY(giveToUser(home) && giveToUser(desktop.root));
    QProcessEnvironment env = desktop.clientEnvironment(service.origins(), home);
    // The caller's, not the user's.
    env.remove(QStringLiteral("XAUTHORITY"));

    QProcess zel;
    // Also after a failure: none of its browser processes may stay behind.
    const auto stopped = qScopeGuard([&zel] { stopClient(zel); });
    const QStringList command = asUser(program, {});
    zel.setProcessEnvironment(env);
    zel.setWorkingDirectory(home);
    zel.setProcessChannelMode(QProcess::ForwardedChannels);
    zel.start(command.first(), command.mid(1));
    QVERIFY2(zel.waitForStarted(), qPrintable(zel.errorString()));

    QFile record(desktop.record());
    QTRY_VERIFY_WITH_TIMEOUT(record.exists() || zel.state() == QProcess::NotRunning, 120000);
    QVERIFY2(record.exists(), "the installed client handed nothing to the software installer");
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QString served = md5Hex(readFile(state + QStringLiteral("/update/demo-update.deb")));
    QVERIFY2(record.readAll().contains("md5: " + served.toLatin1()), qPrintable(record.fileName()));

    // The option held: the check and the download went to the test environment.
    const QStringList asked = DemoService::logLines(state, QStringLiteral("api-test"),
                                                    {QStringLiteral("/live/user/package?"), QStringLiteral("systemType=linux-deb")});
    QCOMPARE(asked.size(), 1);
    QVERIFY(DemoService::accessLog(state, QStringLiteral("api")).isEmpty());
    stopClient(zel);
    QCOMPARE(QJsonDocument::fromJson(readFile(optionFile)).object().value(QStringLiteral("dev_en_on")).toString(),
             QStringLiteral("1"));
    // Nothing of the run is under /usr.
    QCOMPARE(listing(root + QStringLiteral("/usr")), installed);

    QCOMPARE(runAsUser(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), root + QStringLiteral("/usr")}), 0);
    QCOMPARE(runAsUser(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-P"), QStringLiteral("zel")}, &output), 0);
    QVERIFY2(!QFileInfo::exists(root + QStringLiteral("/usr")), qPrintable(listing(root).join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_PackageUser)
#include "tst_packageuser.moc"
