/*
 * Puts the version into the build's file name pattern with arg().
 */
#include "installerfile.h"

#include "deployment_config.h"

QString installerFileName(const QString &version)
{
    return QString::fromLatin1(ZEL_UPDATE_FILE_PATTERN).arg(version);
}
