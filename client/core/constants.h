#pragma once

#include <QString>
#include <QtGlobal>

// The service's endpoints: a deployment origin followed by the service's path.
extern const QString loginPageUrl;
extern const QString loginPageUrlTest;
extern const QString packageApiUrl;
extern const QString packageApiUrlTest;

// The command channel's port on the loopback address, fixed by the programs
// that drive the window; the tests and the bench read it here.
constexpr quint16 commandPort = 43356;

// Version number of the newest package; the update check replaces it.
extern QString latestVersionNum;
// Prefix of the download manager's log lines.
extern const QString downloadLogPrefix;

namespace Deployment {

// The four origins: the environment variable of the same name when set,
// otherwise the build's default.
QString webOrigin();
QString webOriginTest();
QString apiOrigin();
QString apiOriginTest();

// True when ZEL_REMOTE_DEBUGGING=1 switches on the browser's remote debugging.
bool remoteDebuggingEnabled();

} // namespace Deployment

// Paths of the service, fixed by the service itself.
namespace ServicePath {
extern const char *const loginPage;   // "/live/#/login?role=student"
extern const char *const packageApi;  // "/live/user/package"
} // namespace ServicePath
