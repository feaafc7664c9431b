#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throw-away certificate authority and a server certificate for 127.0.0.1
// and localhost, made with the openssl command when create() is called. The
// files live in a temporary folder that goes away with the object.
//
//     TestCa ca;
//     QVERIFY2(ca.create(&error), qPrintable(error));
//     ca.trustByDefault();              // before any request is made
//     NginxPeer nginx;
//     nginx.setTls(ca);
//
// trustByDefault() adds the CA to the process-wide default
// QSslConfiguration. Every QNetworkRequest built after that (NetworkHelper
// builds its requests from a URL text, so it picks up the default) verifies
// the server against it; SSL errors are never ignored. Call it once per test
// process, or call restoreDefault() from cleanupTestCase().
class TestCa
{
public:
    TestCa();
    ~TestCa();

    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

    bool create(QString *error = nullptr);
    bool isValid() const { return !m_caCertificate.isNull(); }

    QSslCertificate caCertificate() const { return m_caCertificate; }
    QString caCertificatePath() const;
    QString serverCertificatePath() const;
    QString serverKeyPath() const;

    // A copy of the current default configuration that also trusts this CA.
    QSslConfiguration trustingConfiguration() const;
    void trustByDefault() const;
    static void restoreDefault();

private:
    QString filePath(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QSslCertificate m_caCertificate;
};
