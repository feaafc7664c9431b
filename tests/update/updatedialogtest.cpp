/*
 * Gives tests of the update dialog their peers, their folder and the dialog itself. startPeers()
 * routes the service's hosts to m_service, whose answer offer() then sets, and newHome() must run
 * before updateDir() and installerPath(), which read m_home.
 */
#include "updatedialogtest.h"

#include <QFile>

#include "installerfile.h"
#include "servicerouting.h"

bool UpdateDialogTest::startPeers(QString *error)
{
    m_installer = InstallerSite::standIn();
    if (!m_installer.startsWith("#!/bin/sh")) {
        *error = QStringLiteral("no stand-in installer");
        return false;
    }
    if (!m_site.put(QStringLiteral("/installer.exe"), m_installer) || !m_site.start(error))
        return false;
    m_installerUrl = m_site.url(QStringLiteral("/installer.exe"));
    if (!m_service.listen()) {
        *error = QStringLiteral("the update API does not listen");
        return false;
    }
    ServiceRouting::install(m_service.port());
    return true;
}

bool UpdateDialogTest::newHome()
{
    // The folder of the test before, if there was one, is removed with its contents here.
    m_home.reset(new QTemporaryDir);
    if (!m_home->isValid())
        return false;
    qputenv("HOME", m_home->path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("cache"))));
    m_removals = 0;
    return true;
}

void UpdateDialogTest::deleteDialog()
{
    // The QPointer is null once the dialog has gone by its own signal, and deleting null does
    // nothing.
    delete m_dialog;
}

void UpdateDialogTest::offer(const QString &type, const QString &url, const QString &md5, const QJsonValue &sig)
{
    m_service.setResponse(FaultServer::response(
        200, "OK", {},
        UpdateOffer::answer(UpdateOffer::result(type, url, md5, QLatin1String(offeredVersion), sig))));
}

UpdateWidget *UpdateDialogTest::createDialog(UpdateWidget::InstallMode mode)
{
    auto *dialog = new UpdateWidget(nullptr);
    dialog->setInstallMode(mode);
    dialog->setAttribute(Qt::WA_ShowModal, true);
    // The dialog is still inside its own signal here, so it is hidden now and deleted once control
    // is back in the event loop.
    connect(dialog, &UpdateWidget::destructUpdateWidget, this, [this, dialog] {
        ++m_removals;
        dialog->hide();
        dialog->deleteLater();
    });
    m_dialog = dialog;
    return dialog;
}

QString UpdateDialogTest::updateDir() const
{
    return m_home->path() + QStringLiteral("/cache/Zel/update/");
}

QString UpdateDialogTest::installerPath() const
{
    return updateDir() + installerFileName(QLatin1String(offeredVersion));
}
