#include "installersignature.h"

#include <QDebug>
#include <QFile>

#include "updatekey.h"
#include "updatesignature.h"

namespace {

// The file as the file system knows it: wide on Windows, QFile's own bytes
// elsewhere.
std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

namespace InstallerSignature {

bool keyBuiltIn()
{
    return builtInUpdateKey()[0] != '\0';
}

void noteUncheckedUpdates()
{
    if (!keyBuiltIn())
        qDebug() << "Updater: no update key built in, updates are not signature-checked";
}

bool holds(const QString &path, const QString &fileSig)
{
    if (!keyBuiltIn())
        return true;
    if (fileSig.isEmpty()) {
        qDebug() << "UpdateWidget: the offer carries no file_sig, installer refused:" << path;
        return false;
    }
    const auto result = zel::update::verifyFileSignature(
        builtInUpdateKey(), fileSig.toStdString(), nativePath(path));
    if (result == zel::update::SignatureCheck::Ok)
        return true;
    qDebug() << "UpdateWidget: installer signature refused:" << zel::update::describe(result) << path;
    return false;
}

} // namespace InstallerSignature
