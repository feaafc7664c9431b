/*
 * Makes a throw-away certificate authority with the openssl command and a server certificate
 * signed by it, then lets Qt trust that authority. create() comes first: it fills a temporary
 * folder, whose files the path methods name, and loads the CA certificate that
 * trustingConfiguration() adds to Qt's defaults. trustByDefault() and restoreDefault() work on the
 * process-wide default and share one saved copy of it across instances.
 */
#include "testca.h"

#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace {

// Runs in dir, so the plain file names in args land there. The channels are merged so that the
// error text includes what openssl writes to stderr. The exit status is checked too, as the exit
// code means nothing after a crash.
bool runOpenssl(const QString &dir, const QStringList &args, QString *error)
{
    QProcess proc;
    proc.setWorkingDirectory(dir);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(QStringLiteral("openssl"), args);
    if (!proc.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("cannot start openssl: ") + proc.errorString();
        return false;
    }
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit
        || proc.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("openssl %1 failed: %2")
                         .arg(args.join(QLatin1Char(' ')),
                              QString::fromLocal8Bit(proc.readAll()));
        }
        return false;
    }
    return true;
}

// Set once by the first trustByDefault(), so that restoreDefault() can undo it.
QSslConfiguration &savedDefault()
{
    static QSslConfiguration saved;
    return saved;
}
bool g_saved = false;

} // namespace

TestCa::TestCa() = default;

TestCa::~TestCa() = default;

bool TestCa::create(QString *error)
{
    // Cleared first, so a failed create() leaves a null certificate. A repeated call replaces the
    // folder and deletes the files of the one before.
    m_caCertificate = QSslCertificate();
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        if (error)
            *error = QStringLiteral("cannot create a temporary folder for the CA");
        return false;
    }
    const QString dir = m_dir->path();

    QFile ext(filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write ") + ext.fileName();
        return false;
    }
    ext.write("basicConstraints=critical,CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Closing flushes the text to the file before openssl reads it.
    ext.close();

    // EC keys keep the set-up fast; two days is plenty for one test run.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                               QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"),
                               QStringLiteral("-nodes")};
    // Three runs, stopping at the first failure because the last needs the files of the other two:
    // the self-signed CA, the server's key and request, then the request signed with the CA key.
    // With -nodes the keys stay unencrypted, so nothing asks for a passphrase.
    const bool ok =
        runOpenssl(dir,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                     QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                     QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=Zel Test CA"),
                                     QStringLiteral("-addext"),
                                     QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                     QStringLiteral("-addext"),
                                     QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   error)
        && runOpenssl(dir,
                      QStringList{QStringLiteral("req")} + ecKey
                          + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                        QStringLiteral("-out"), QStringLiteral("server.csr"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                      error)
        && runOpenssl(dir,
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       QStringLiteral("server.csr"), QStringLiteral("-CA"),
                       QStringLiteral("ca.pem"), QStringLiteral("-CAkey"),
                       QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                       QStringLiteral("-out"), QStringLiteral("server.pem"),
                       QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                      error);
    if (!ok)
        return false;

    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(caCertificatePath(), QSsl::Pem);
    if (certs.isEmpty() || certs.first().isNull()) {
        if (error)
            *error = QStringLiteral("openssl made no readable CA certificate");
        return false;
    }
    m_caCertificate = certs.first();
    return true;
}

QString TestCa::filePath(const QString &name) const
{
    return m_dir ? m_dir->filePath(name) : QString();
}

QString TestCa::caCertificatePath() const
{
    return filePath(QStringLiteral("ca.pem"));
}

QString TestCa::serverCertificatePath() const
{
    return filePath(QStringLiteral("server.pem"));
}

QString TestCa::serverKeyPath() const
{
    return filePath(QStringLiteral("server.key"));
}

QSslConfiguration TestCa::trustingConfiguration() const
{
    // Starts from a copy of the default, so authorities already trusted stay trusted. The check
    // below keeps a call after trustByDefault() from adding the same CA again.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = conf.caCertificates();
    if (!cas.contains(m_caCertificate))
        cas.append(m_caCertificate);
    conf.setCaCertificates(cas);
    return conf;
}

void TestCa::trustByDefault() const
{
    // Saved only once: after trustByDefault() on two instances both CAs are trusted, and
    // restoreDefault() drops both. Saving again for the second would keep the first CA in the
    // copy.
    if (!g_saved) {
        savedDefault() = QSslConfiguration::defaultConfiguration();
        g_saved = true;
    }
    QSslConfiguration::setDefaultConfiguration(trustingConfiguration());
}

void TestCa::restoreDefault()
{
    // The saved copy stays, so a later trustByDefault() does not take a new one.
    if (g_saved)
        QSslConfiguration::setDefaultConfiguration(savedDefault());
}
