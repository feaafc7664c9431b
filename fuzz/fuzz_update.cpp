// The update answer as any server may send it: reading it never crashes,
// every answer ends in exactly one outcome, and an offer never carries a file
// name that leaves the update folder or a link that is not a web link. Its
// "file_sig", whatever it holds, never passes the signature check.
//
// Input: the first byte's low bit is the envelope's verdict, the rest the
// answer's JSON body.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>

#include "constants.h"
#include "installerfile.h"
#include "updater.h"
#include "updatesignature.h"

#include <sodium.h>

namespace {

struct Outcome {
    int offers = 0;
    int dismissals = 0;
    QString updateType;
    QStringList downloadUrl;
    QString downloadPath;
};

// A name that stays a single entry of the folder it is put in.
bool staysInFolder(const QString &name)
{
    const QString folder = QStringLiteral("/update");
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..")
        && QFileInfo(folder + QLatin1Char('/') + name).absolutePath() == folder;
}

void checkVersionRule(const QString &version)
{
    if (!Updater::isPlainVersion(version))
        return;
    if (version.contains(QLatin1String("..")))
        std::abort();
    if (!staysInFolder(installerFileName(version)))
        std::abort();
}

// A key and a signed file of this run: a fuzzed signature must never hold
// for them, and only a text of the exact length may get past decoding.
void checkSignature(const QString &fileSig)
{
    static QTemporaryDir dir;
    static std::string key;
    static std::string file;
    if (key.empty()) {
        if (!zel::update::cryptoReady() || !dir.isValid())
            std::abort();
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        key = zel::update::toBase64(pk, sizeof pk);
        file = QFile::encodeName(dir.filePath(QStringLiteral("installer.bin"))).toStdString();
        QFile out(dir.filePath(QStringLiteral("installer.bin")));
        if (!out.open(QIODevice::WriteOnly) || out.write("#!/bin/sh\n") != 10)
            std::abort();
    }
    const std::string sig = fileSig.toStdString();
    const auto result = zel::update::verifyFileSignature(key, sig, file);
    if (result == zel::update::SignatureCheck::Ok || result == zel::update::SignatureCheck::BadKey
        || result == zel::update::SignatureCheck::Unreadable)
        std::abort();
    if (result == zel::update::SignatureCheck::Mismatch && sig.size() != 88)
        std::abort();
}

} // namespace

// The debug lines of every input would dominate the run time.
static void discardMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_update";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const QtMessageHandler quiet = qInstallMessageHandler(discardMessage);
    (void)quiet;
    // Its own request never goes out: no event loop runs here.
    static Updater *updater = new Updater();
    static Outcome outcome;
    static bool wired = false;
    if (!wired) {
        wired = true;
        QObject::connect(updater, &Updater::showUpdaterWidget, updater,
                         [](QString type, QStringList urls, QString path) {
                             ++outcome.offers;
                             outcome.updateType = type;
                             outcome.downloadUrl = urls;
                             outcome.downloadPath = path;
                         });
        QObject::connect(updater, &Updater::destructUpdateWidget, updater,
                         [] { ++outcome.dismissals; });
    }
    if (size == 0)
        return 0;

    const bool stat = data[0] & 1;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    checkVersionRule(QString::fromUtf8(body));

    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());

    outcome = Outcome();
    latestVersionNum = QStringLiteral("1.0.0");
    QMetaObject::invokeMethod(updater, "onGotServerRet", Qt::DirectConnection, Q_ARG(bool, stat),
                              Q_ARG(QJsonValue, value), Q_ARG(QString, QString()));

    if (outcome.offers + outcome.dismissals != 1)
        std::abort();
    if (stat) {
        const QJsonValue sig = value.toObject().value(QLatin1String("result")).toObject().value(QLatin1String("file_sig"));
        if (updater->fileSig() != sig.toString())
            std::abort();
        checkSignature(updater->fileSig());
    }
    if (!stat && outcome.offers)
        std::abort();
    // Whatever the answer said, the shared version may only ever hold a plain one.
    if (!latestVersionNum.isEmpty() && !Updater::isPlainVersion(latestVersionNum))
        std::abort();
    if (outcome.offers) {
        if (outcome.downloadUrl.size() != 1 || outcome.downloadUrl.first() != updater->updateUrl())
            std::abort();
        const QUrl link(updater->updateUrl(), QUrl::TolerantMode);
        if (link.scheme() != QLatin1String("http") && link.scheme() != QLatin1String("https"))
            std::abort();
        if (!outcome.downloadPath.endsWith(QLatin1String("/update/")))
            std::abort();
        if (updater->installerName() != installerFileName(latestVersionNum)
            || !staysInFolder(updater->installerName()))
            std::abort();
    }
    return 0;
}
