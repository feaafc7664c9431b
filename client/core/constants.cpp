/*
 * Puts together the service's full addresses from an origin and a fixed path. Each origin comes
 * from the environment or else from the build's default. The four address strings are built once,
 * before main() runs, while the origin functions read the environment at every call, so a variable
 * changed later shows in the functions but not in the strings.
 */
#include "constants.h"

#include <QtGlobal>

#include "deployment_config.h"

namespace {

QString originSetting(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name);
    // A variable that is set but empty counts as unset.
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

} // namespace

namespace ServicePath {
const char *const loginPage = "/live/#/login?role=student";
const char *const packageApi = "/live/user/package";
} // namespace ServicePath

namespace Deployment {

QString webOrigin()
{
    return originSetting("ZEL_WEB_ORIGIN", ZEL_DEFAULT_WEB_ORIGIN);
}

QString webOriginTest()
{
    return originSetting("ZEL_WEB_ORIGIN_TEST", ZEL_DEFAULT_WEB_ORIGIN_TEST);
}

QString apiOrigin()
{
    return originSetting("ZEL_API_ORIGIN", ZEL_DEFAULT_API_ORIGIN);
}

QString apiOriginTest()
{
    return originSetting("ZEL_API_ORIGIN_TEST", ZEL_DEFAULT_API_ORIGIN_TEST);
}

bool remoteDebuggingEnabled()
{
    // Exactly "1" switches it on; "true" or "01" does not.
    return qEnvironmentVariable("ZEL_REMOTE_DEBUGGING") == QLatin1String("1");
}

} // namespace Deployment

// The paths start with "/", so an origin is given without one at its end.
const QString loginPageUrl = Deployment::webOrigin() + QLatin1String(ServicePath::loginPage);
const QString loginPageUrlTest = Deployment::webOriginTest() + QLatin1String(ServicePath::loginPage);
const QString packageApiUrl = Deployment::apiOrigin() + QLatin1String(ServicePath::packageApi);
const QString packageApiUrlTest = Deployment::apiOriginTest() + QLatin1String(ServicePath::packageApi);

QString latestVersionNum = QStringLiteral("1.0.0");
const QString downloadLogPrefix = QStringLiteral("DownloadManager:");
