#include "updater.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUrl>

#include "appoption.h"
#include "constants.h"
#include "deployment_config.h"
#include "dirgetter.h"
#include "installerfile.h"
#include "installersignature.h"
#include "networkhelper.h"
#include "pendinghandover.h"
#include "updatelog.h"
#include "updateschedule.h"
#include "utils.h"
#include "weborigin.h"

namespace {

const char *const platformCode = ZEL_UPDATE_PLATFORM_CODE;
constexpr int checkTimeoutMsec = 5000;

} // namespace

Updater::Updater(QObject *parent)
    : QObject(parent)
{
    const QString base = AppOption::testEnvironmentSelected() ? packageApiUrlTest : packageApiUrl;

    const QString url = QStringLiteral("%1?versionNum=%2&systemType=%3")
                            .arg(base, QLatin1String(ZEL_CLIENT_VERSION), QLatin1String(platformCode));

    // Once a run is enough, not at every check of the day.
    const UpdateSchedule *schedule = UpdateSchedule::current();
    if (!schedule || schedule->checksStarted() <= 1)
        InstallerSignature::noteUncheckedUpdates();
    auto *helper = new NetworkHelper(this, QStringLiteral("getUpdaterInfo"));
    connect(helper, &NetworkHelper::gotServerRet, this, &Updater::onGotServerRet);
    // The helper reads and parses the whole body at its end: an oversized
    // answer is stopped while it arrives and counts as no offer.
    helper->setMaxReplyBytes(Updater::maxAnswerBytes);
    helper->get(url, checkTimeoutMsec);
}

bool Updater::isPlainVersion(const QString &version)
{
    if (version.isEmpty() || version.size() > maxVersionLength || version.contains(QLatin1String("..")))
        return false;
    for (const QChar c : version) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                           || u == '.' || u == '-' || u == '_';
        if (!plain)
            return false;
    }
    return true;
}

void Updater::onGotServerRet(bool stat, QJsonValue json_value, QString err_msg)
{
    Q_UNUSED(err_msg)
    if (auto *helper = qobject_cast<NetworkHelper *>(sender()))
        helper->deleteLater();

    UpdateSchedule *schedule = UpdateSchedule::current();
    if (!stat) {
        if (schedule)
            schedule->noteFailed();
        emit destructUpdateWidget();
        return;
    }
    if (schedule)
        schedule->noteAnswered();

    const QJsonObject result = json_value.toObject().value(QLatin1String("result")).toObject();
    m_updateUrl = result.value(QLatin1String("updateUrl")).toString();
    m_updateType = result.value(QLatin1String("updateType")).toString();
    m_fileMd5 = result.value(QLatin1String("file_md5")).toString();
    m_fileSig = result.value(QLatin1String("file_sig")).toString();
    const QString version = result.value(QLatin1String("versionNum")).toString();

    // The version becomes part of a file name in the update folder: only a
    // plain one may reach the shared version text. An empty one names, say,
    // "Zel_Installer_V.exe", which stays in the folder like any other.
    const bool versionUsable = version.isEmpty() || isPlainVersion(version);
    if (versionUsable)
        latestVersionNum = version;
    m_installerName = installerFileName(latestVersionNum);

    if (m_updateUrl.isEmpty()) {
        emit destructUpdateWidget();
        return;
    }

    if (!versionUsable) {
        qCWarning(lcUpdate) << "Updater: offer refused, versionNum is not a plain version:" << version;
        emit destructUpdateWidget();
        return;
    }
    // Checked before the download: a digest that cannot match would only be
    // found out after the whole installer had come.
    if (!Utils::isMd5Hex(m_fileMd5)) {
        qCWarning(lcUpdate) << "Updater: offer refused, file_md5 is not 32 hexadecimal digits:" << m_fileMd5.left(64);
        emit destructUpdateWidget();
        return;
    }
    if (!WebOrigin::isHttpLink(QUrl(m_updateUrl, QUrl::TolerantMode))) {
        qCWarning(lcUpdate) << "Updater: offer refused, updateUrl is not an http(s) link:" << m_updateUrl;
        emit destructUpdateWidget();
        return;
    }

    // Installed already beside the running client: it starts next time.
    if (!version.isEmpty() && PendingHandOver::waitingVersion(QCoreApplication::applicationDirPath()) == version) {
        qCDebug(lcUpdate) << "Updater: version" << version << "is installed and starts next time";
        emit destructUpdateWidget();
        return;
    }

    const DirGetter dirs;
    const QString updateDir = dirs.getUpdateDir();
    if (updateDir.isEmpty()) {
        qCWarning(lcUpdate) << "Updater: offer refused, no folder to download it into";
        emit destructUpdateWidget();
        return;
    }
    // A later check of the same run that finds the offer the student has
    // seen (taken, declined or failed) lets it be.
    if (schedule && !schedule->takeOffer(version.isEmpty() ? m_updateUrl : version)) {
        qCDebug(lcUpdate) << "Updater: version" << version << "was offered already in this run";
        emit destructUpdateWidget();
        return;
    }
    adoptOldDownload(dirs.getOldUpdateDir(), updateDir, m_installerName);
    const QStringList downloadUrl{m_updateUrl};
    emit showUpdaterWidget(m_updateType, downloadUrl, updateDir + QLatin1Char('/'));
}

void Updater::adoptOldDownload(const QString &oldDir, const QString &newDir, const QString &fileName)
{
    if (oldDir.isEmpty() || newDir.isEmpty() || QDir::cleanPath(oldDir) == QDir::cleanPath(newDir))
        return;
    QDir old(oldDir);
    if (!old.exists())
        return;
    // A part fetched before the move goes on from where it stopped.
    const QFileInfo from(old.filePath(fileName));
    const QString to = newDir + QLatin1Char('/') + fileName;
    if (from.isFile() && !from.isSymLink() && !QFileInfo::exists(to)) {
        if (!QDir().mkpath(newDir) || !QFile::rename(from.filePath(), to))
            qCDebug(lcUpdate) << "Updater: cannot move the earlier download" << from.filePath() << "to" << to;
        else
            qCDebug(lcUpdate) << "Updater: earlier download moved to" << to;
    }
    QFile::remove(from.filePath() + QLatin1String(".prepare"));
#ifndef Q_OS_WIN
    // Windows installers that earlier clients fetched here can never run on
    // this system.
    const QString windowsInstaller = QString::fromLatin1(ZEL_WIN32_UPDATE_FILE_PATTERN).arg(QLatin1Char('*'));
    const QStringList windowsInstallers = old.entryList({windowsInstaller, windowsInstaller + QLatin1String(".prepare")},
                                                        QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : windowsInstallers)
        old.remove(name);
#endif
    // The folders go once nothing else is in them; rmdir leaves a full one.
    const QString parent = QFileInfo(QDir::cleanPath(oldDir)).path();
    if (QDir().rmdir(oldDir))
        QDir().rmdir(parent);
}
