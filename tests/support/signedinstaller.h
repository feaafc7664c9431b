#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "nginxpeer.h"

// The installer an update offers, as the update tests meet it: the update
// check's answer that names it, the download host that serves it, the
// signing tool that signs it, and the record the stand-in installer leaves.

namespace UpdateOffer {

// The digest as "file_md5" gives it: MD5 in lower-case hexadecimal.
QString md5Hex(const QByteArray &bytes);

// The "result" of an answer offering one installer. An undefined version or
// signature leaves "versionNum" or "file_sig" out; any other JSON value is
// sent as it is, so that a test can send one of the wrong type.
QJsonObject result(const QString &type, const QString &url, const QString &md5, const QJsonValue &version,
                   const QJsonValue &sig = QJsonValue(QJsonValue::Undefined));

// The update API's whole answer around `result`, on one line.
QByteArray answer(const QJsonObject &result);

} // namespace UpdateOffer

// The download host of an update: nginx, with real lengths and ranges, on a
// folder of its own. Files can be put there before or after start(), the
// update check's answer only before.
class InstallerSite
{
public:
    // The demo service's stand-in installer (tools/demo-service/update/
    // installer.sh): a script that installs nothing and records how it was
    // started in "installer-ran.txt" beside itself (StandInRun reads it).
    static QByteArray standIn();

    InstallerSite();

    InstallerSite(const InstallerSite &) = delete;
    InstallerSite &operator=(const InstallerSite &) = delete;

    // Puts `bytes` at `path` ("/update/installer.exe"), folders made as needed.
    bool put(const QString &path, const QByteArray &bytes);
    // Answers the update check ("/live/user/package") on this nginx with an
    // offer of `type` for the file put at `path`, at the port nginx gets.
    bool answerCheck(const QString &type, const QString &path, const QString &version);
    bool start(QString *error);

    QString filePath(const QString &path) const;
    QString url(const QString &path) const { return m_nginx.url(path); }
    const NginxPeer &nginx() const { return m_nginx; }

private:
    QTemporaryDir m_root;
    NginxPeer m_nginx;
};

// What the stand-in installer recorded of its start in `folder`; `ran` stays
// false until it has run.
struct StandInRun
{
    bool ran = false;
    QString md5; // of the file as it ran
    QStringList arguments;

    static StandInRun read(const QString &folder);
};

// The update signing tool (tools/update-signing) as the tests run it.
class SigningTool
{
public:
    explicit SigningTool(const QString &program);

    struct Run
    {
        int exitCode = -1; // -1 too when it did not end by itself
        QString out;       // trimmed, as are the errors
        QString err;
    };
    Run run(const QStringList &arguments) const;
    // The public key, or the signature, that it prints; empty when it failed.
    QString keygen(const QString &secretPath) const;
    QString sign(const QString &secretPath, const QString &file) const;

private:
    QString m_program;
};
