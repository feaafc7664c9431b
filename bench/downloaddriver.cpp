// Drives one DownloadManager through one download and prints what it cost:
//   bench_download URL FOLDER
// A partial file left in FOLDER by an earlier run is resumed.
// Output, one JSON line: seconds, bytes on disk, errors, memory in KiB.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "constants.h"
#include "downloadmanager.h"
#include "installerfile.h"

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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_download URL FOLDER\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("ZEL_BENCH_VERBOSE"))
        qInstallMessageHandler(quietMessages);
    const QString url = args.at(1);
    QString folder = args.at(2);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    latestVersionNum = QStringLiteral("bench");
    const QString target = folder + installerFileName(latestVersionNum);

    DownloadManager manager;
    int errors = 0;
    QObject::connect(&manager, &DownloadManager::error, [&errors] { ++errors; });
    QObject::connect(&manager, &DownloadManager::finished, &app, &QCoreApplication::quit);

    const qint64 baseRss = statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    manager.download(QStringList{url}, folder);
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;

    QJsonObject result;
    result.insert(QStringLiteral("seconds"), seconds);
    result.insert(QStringLiteral("bytes"), QFileInfo(target).size());
    result.insert(QStringLiteral("errors"), errors);
    result.insert(QStringLiteral("base_rss_kib"), baseRss);
    result.insert(QStringLiteral("peak_rss_kib"), statusKiB("VmHWM"));
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
