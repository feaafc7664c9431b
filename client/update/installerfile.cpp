#include "installerfile.h"

QString installerFileName(const QString &version)
{
    return QStringLiteral("Zel_Installer_V%1.exe").arg(version);
}
