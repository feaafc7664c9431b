#pragma once

#include <QByteArray>
#include <QString>

// Builds an installer from this tree's script the way installer/CMakeLists.txt
// does: the client folder staged with the deployed launcher and the images,
// then makensis. With a signing script (as the build writes it for a
// certificate) the staged programs, the installer and its uninstaller are
// signed. The installer's path, or empty (with the tools' words in output).
QString buildInstaller(const QString &folder, const QString &version, const QString &clientFolder,
                       const QString &signingScript = QString(), QByteArray *output = nullptr);
