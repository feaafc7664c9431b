/*
 * Decides whether a URL belongs to the service's web origin, and reduces URLs to their origin for
 * logs. isSame does the comparing, isService applies it to the two configured origins, and
 * isServiceHeader checks the header's form before it asks isService.
 */
#include "weborigin.h"

#include <QUrl>

#include "constants.h"

namespace {

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    // QUrl uses -1 for a missing port too, so two URLs of another scheme without ports still
    // agree.
    return -1;
}

} // namespace

namespace WebOrigin {

bool isSame(const QUrl &a, const QUrl &b)
{
    if (!a.isValid() || !b.isValid() || a.host().isEmpty() || b.host().isEmpty())
        return false;
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower()
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

bool isService(const QUrl &url)
{
    return isSame(url, QUrl(Deployment::webOrigin(), QUrl::StrictMode))
        || isSame(url, QUrl(Deployment::webOriginTest(), QUrl::StrictMode));
}

bool isServiceHeader(const QString &header)
{
    // "null" parses as a relative path, so the path test below turns it away.
    const QUrl origin(header, QUrl::StrictMode);
    if (!origin.isValid() || !origin.userInfo().isEmpty()
        || !(origin.path().isEmpty() || origin.path() == QLatin1String("/"))
        || origin.hasQuery() || origin.hasFragment())
        return false;
    return isService(origin);
}

bool isHttpLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString toString(const QUrl &url)
{
    if (url.host().isEmpty())
        return url.scheme() + QLatin1Char(':');
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                        | QUrl::RemoveFragment)
        .toString();
}

} // namespace WebOrigin
