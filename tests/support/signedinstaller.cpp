/*
 * Builds update offers as JSON and serves them from a local nginx, together with the installer
 * they point at. It also reads back the report that an installer run left behind, and drives an
 * external signing program. A file goes in with put(), answerCheck() then derives the offer from
 * its bytes, and start() comes last because nginx must be configured before it runs.
 */
#include "signedinstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include "testfiles.h"

namespace UpdateOffer {

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QJsonObject result(const QString &type, const QString &url, const QString &md5, const QJsonValue &version,
                   const QJsonValue &sig)
{
    QJsonObject result{{QStringLiteral("updateUrl"), url},
                       {QStringLiteral("updateType"), type},
                       {QStringLiteral("file_md5"), md5}};
    // An undefined value leaves its key out altogether, while a null QJsonValue would still be
    // written as null.
    if (!version.isUndefined())
        result.insert(QStringLiteral("versionNum"), version);
    if (!sig.isUndefined())
        result.insert(QStringLiteral("file_sig"), sig);
    return result;
}

QByteArray answer(const QJsonObject &result)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("")}, {QStringLiteral("result"), result}})
        .toJson(QJsonDocument::Compact);
}

} // namespace UpdateOffer

QByteArray InstallerSite::standIn()
{
    return TestFiles::readFile(QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/update/installer.sh"));
}

InstallerSite::InstallerSite()
{
    m_nginx.setDocumentRoot(m_root.path());
}

bool InstallerSite::put(const QString &path, const QByteArray &bytes)
{
    return m_root.isValid() && TestFiles::writeFile(filePath(path), bytes, TestFiles::Folders::Make);
}

bool InstallerSite::answerCheck(const QString &type, const QString &path, const QString &version)
{
    const QByteArray file = TestFiles::readFile(filePath(path));
    // An empty read gives no offer, so put() has to come first. The digest is of the bytes as they
    // are now: replacing the file later leaves the old digest in the answer.
    if (file.isEmpty())
        return false;
    // The port is known only once nginx runs: the answer takes nginx's own.
    const QByteArray answer = UpdateOffer::answer(UpdateOffer::result(
        type, QStringLiteral("http://127.0.0.1:$server_port") + path, UpdateOffer::md5Hex(file), version));
    m_nginx.addLocations(QStringLiteral("location = /live/user/package {\n"
                                        "    default_type application/json;\n"
                                        "    return 200 '%1';\n}\n")
                             .arg(QString::fromUtf8(answer)));
    return true;
}

bool InstallerSite::start(QString *error)
{
    return m_nginx.start(error);
}

QString InstallerSite::filePath(const QString &path) const
{
    // Joined without a separator, so the path must begin with a slash, as it must after the port
    // in the offer's URL.
    return m_root.path() + path;
}

StandInRun StandInRun::read(const QString &folder)
{
    StandInRun run;
    QFile report(QDir(folder).filePath(QStringLiteral("installer-ran.txt")));
    if (!report.open(QIODevice::ReadOnly))
        return run;
    run.ran = true;
    const QStringList lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'));
    // The line "argument: --quiet" gives "--quiet". An empty argument is kept as an empty string,
    // and lines with neither label are skipped.
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("md5: ")))
            run.md5 = line.mid(5);
        else if (line.startsWith(QLatin1String("argument: ")))
            run.arguments << line.mid(10);
    }
    return run;
}

SigningTool::SigningTool(const QString &program)
    : m_program(program)
{
}

SigningTool::Run SigningTool::run(const QStringList &arguments) const
{
    QProcess tool;
    tool.start(m_program, arguments);
    Run run;
    // After a timeout of 30 seconds, a failed start or a crash, the Run goes back without any
    // output. QProcess kills a tool that is still running when it is destroyed.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.out = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    run.err = QString::fromLocal8Bit(tool.readAllStandardError()).trimmed();
    return run;
}

QString SigningTool::keygen(const QString &secretPath) const
{
    const Run keygen = run({QStringLiteral("keygen"), secretPath});
    // Only exit code 0 lets the tool's trimmed output through. Any other code gives a null string
    // and drops the error text, which run() alone returns.
    return keygen.exitCode == 0 ? keygen.out : QString();
}

QString SigningTool::sign(const QString &secretPath, const QString &file) const
{
    const Run sign = run({QStringLiteral("sign"), secretPath, file});
    return sign.exitCode == 0 ? sign.out : QString();
}
