#include "installstep.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

#include "installersignature.h"
#include "packagehandover.h"
#include "updatelog.h"
#include "zel/platform/installer.h"

InstallStep::InstallStep(QObject *parent)
    : QObject(parent)
{
}

InstallStep::Outcome InstallStep::install(const QString &folder, const QString &name, const QString &fileMd5,
                                          const QString &fileSig, const QStringList &arguments)
{
    const QString program = folder + name;
    const Outcome outcome = m_mode == Mode::Start ? start(program, fileMd5, fileSig, arguments)
                                                  : handOver(program, name, fileMd5, fileSig);
    if (outcome == Outcome::Refused) {
        QFile::remove(program);
        qCWarning(lcUpdate) << "UpdateWidget: installer refused, file removed:" << program;
    }
    // NotStarted: the file passed its check, so it stays for a later run.
    return outcome;
}

InstallStep::Outcome InstallStep::start(const QString &program, const QString &fileMd5, const QString &fileSig,
                                        const QStringList &arguments)
{
    // Held from the check to the start: the bytes checked are the bytes that run.
    zel::platform::OpenedInstaller installer;
    if (!installer.open(program.toStdWString())) {
        qCDebug(lcUpdate) << "UpdateWidget: installer cannot be opened:" << program;
        return Outcome::Refused;
    }
    if (!InstallerSignature::verify(installer, fileMd5, fileSig, program)) {
        installer.close();
        return Outcome::Refused;
    }
    emit installerChecked(program);
    std::vector<std::wstring> args;
    for (const QString &argument : arguments)
        args.push_back(argument.toStdWString());
    if (installer.start(args))
        return Outcome::Started;
    // Nothing runs: saying so beats a dialog that silently goes.
    qCDebug(lcUpdate) << "UpdateWidget: installer did not start:" << program;
    return Outcome::NotStarted;
}

InstallStep::Outcome InstallStep::handOver(const QString &program, const QString &name, const QString &fileMd5,
                                           const QString &fileSig)
{
    // The software installer opens a path, later and on its own: it gets a
    // private copy of the downloaded bytes, and that copy is what is checked.
    QString copy;
    {
        zel::platform::OpenedInstaller download;
        if (!download.open(program.toStdWString())) {
            qCDebug(lcUpdate) << "UpdateWidget: package cannot be opened:" << program;
            return Outcome::Refused;
        }
        copy = PackageHandOver::copyToPrivateFolder(download, QFileInfo(program).path(), name);
    }
    if (copy.isEmpty())
        return Outcome::NotStarted;
    zel::platform::OpenedInstaller checked;
    if (!checked.open(copy.toStdWString()) || !InstallerSignature::verify(checked, fileMd5, fileSig, program)) {
        checked.close();
        PackageHandOver::discard(copy);
        return Outcome::Refused;
    }
    emit installerChecked(copy);
    checked.close();
    if (!PackageHandOver::open(copy)) {
        // The checked copy stays: the dialog says where it is and how to
        // install it by hand.
        qCDebug(lcUpdate) << "UpdateWidget: no software installer took the package, kept at:" << copy;
        m_keptPackage = copy;
        return Outcome::NoInstaller;
    }
    qCDebug(lcUpdate) << "UpdateWidget: package handed to the software installer:" << copy;
    return Outcome::HandedOver;
}
