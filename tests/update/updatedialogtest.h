#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "faultserver.h"
#include "signedinstaller.h"
#include "updatewidget.h"

// What the tests of the update dialog share: the service's update API (a
// FaultServer behind the service hosts' routing) and the stand-in installer
// on a download host; per test function a home folder of its own, where the
// dialog keeps its update folder; and the dialog held as the main window
// holds it, application-modal and removed on its signal.
class UpdateDialogTest : public QObject
{
protected:
    // The version every offer names.
    static constexpr char offeredVersion[] = "3.1.4";

    // For initTestCase(): the stand-in installer served as "/installer.exe",
    // and the update API; false with the reason in `error`.
    bool startPeers(QString *error);
    // For init(): a new home folder, and no dialog removed yet.
    bool newHome();
    // For cleanup(): the dialog gone, whatever the test left.
    void deleteDialog();

    // The update API's answer from now on: an offer of `type` for the file at
    // `url`, with "file_sig" when `sig` is not undefined.
    void offer(const QString &type, const QString &url, const QString &md5,
               const QJsonValue &sig = QJsonValue(QJsonValue::Undefined));
    UpdateWidget *createDialog(UpdateWidget::InstallMode mode = UpdateWidget::InstallMode::Start);

    QString updateDir() const;
    QString installerPath() const;
    StandInRun installerRun() const { return StandInRun::read(updateDir()); }

    FaultServer m_service;
    InstallerSite m_site;
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_installer;
    QString m_installerUrl;
    QPointer<UpdateWidget> m_dialog;
    int m_removals = 0;
};
