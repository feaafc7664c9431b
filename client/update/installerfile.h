#pragma once

#include <QString>

// The offered file's name in the update folder for an offered version: on
// Windows the installer "Zel_Installer_V%1.exe", on Linux the Debian package
// "zel_%1_<arch>.deb". The check, the download and the dialog all use it.
QString installerFileName(const QString &version);
