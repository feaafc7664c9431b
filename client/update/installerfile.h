#pragma once

#include <QString>

// The installer's file name in the update folder for an offered version:
// "Zel_Installer_V%1.exe". The check, the download and the dialog all use it.
QString installerFileName(const QString &version);
