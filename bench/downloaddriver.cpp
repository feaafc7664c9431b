// Drives one DownloadManager through one download and prints what it cost:
//   bench_download [--retry N] URL FOLDER
// A partial file left in FOLDER by an earlier run is resumed. With --retry,
// a failed attempt is tried again up to N times after the update dialog's own
// backoff, as the dialog does.
// ZEL_BENCH_CA=FILE trusts that PEM certificate authority too (the bench's
// HTTPS server); the client itself never trusts anything but the system's.
// Output, one JSON line: seconds, the file and its bytes on disk, errors, attempts, memory in KiB.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>

#include "constants.h"
#include "downloadmanager.h"
#include "installerfile.h"
#include "retrybackoff.h"

namespace {

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Progress lines would cost more than the transfer; failures still show.
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

bool trustBenchCa(const QString &path)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    int retries = 0;
    if (args.size() == 5 && args.at(1) == QLatin1String("--retry")) {
        retries = args.at(2).toInt();
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    if (args.size() != 3 || retries < 0) {
        std::fprintf(stderr, "usage: bench_download [--retry N] URL FOLDER\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("ZEL_BENCH_VERBOSE"))
        qInstallMessageHandler(quietMessages);
    const QString ca = qEnvironmentVariable("ZEL_BENCH_CA");
    if (!ca.isEmpty() && !trustBenchCa(ca)) {
        std::fprintf(stderr, "bench_download: no certificate in %s\n", qPrintable(ca));
        return 2;
    }
    const QString url = args.at(1);
    QString folder = args.at(2);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    latestVersionNum = QStringLiteral("bench");
    const QString target = folder + installerFileName(latestVersionNum);

    DownloadManager manager;
    RetryBackoff backoff;
    int errors = 0;
    int attempts = 1;
    bool failed = false;
    bool dataFlowed = false;
    QObject::connect(&manager, &DownloadManager::error, [&] {
        ++errors;
        failed = true;
    });
    QObject::connect(&manager, &DownloadManager::statusChanged, [&] { dataFlowed = true; });
    // One attempt ends with finished(), after error() when it failed.
    QObject::connect(&manager, &DownloadManager::finished, &app, [&] {
        if (!failed || attempts > retries || manager.lastErrorFinal()) {
            app.quit();
            return;
        }
        failed = false;
        if (dataFlowed)
            backoff.reset();
        dataFlowed = false;
        ++attempts;
        QTimer::singleShot(backoff.nextDelayMsec(), &manager,
                           [&] { manager.download(QStringList{url}, folder); });
    });

    const qint64 baseRss = statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    manager.download(QStringList{url}, folder);
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;

    QJsonObject result;
    result.insert(QStringLiteral("seconds"), seconds);
    result.insert(QStringLiteral("file"), target);
    result.insert(QStringLiteral("bytes"), QFileInfo(target).size());
    result.insert(QStringLiteral("errors"), errors);
    result.insert(QStringLiteral("attempts"), attempts);
    result.insert(QStringLiteral("base_rss_kib"), baseRss);
    result.insert(QStringLiteral("peak_rss_kib"), statusKiB("VmHWM"));
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
