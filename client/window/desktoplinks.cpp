/*
 * Asks DesktopHandler for a program first and only then hands the link to the desktop; either step
 * can fail, and both failures end the same way for the caller.
 */
#include "desktoplinks.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

#include "desktophandler.h"
#include "weborigin.h"
#include "windowlog.h"

DesktopLinks *DesktopLinks::instance()
{
    // Lives until the process ends, as the bridge that uses it.
    static DesktopLinks *links = new DesktopLinks(nullptr);
    return links;
}

DesktopLinks::DesktopLinks(QObject *parent)
    : QObject(parent)
{
}

bool DesktopLinks::open(const QUrl &url)
{
    const DesktopHandler::Lookup handler = DesktopHandler::forUrl(url);
    if (!handler.found) {
        qCDebug(lcWindow) << "openUrl(): no program of this desktop opens" << handler.type << WebOrigin::toString(url);
        // Emitted before the return, so directly connected slots have already run when the caller
        // sees false.
        emit notOpened(url);
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        qCDebug(lcWindow) << "openUrl(): the desktop did not take" << WebOrigin::toString(url);
        emit notOpened(url);
        return false;
    }
    // A lookup can succeed without naming a program; the log then says "the desktop".
    qCDebug(lcWindow) << "openUrl(): handed to" << (handler.handler.isEmpty() ? QStringLiteral("the desktop") : handler.handler)
                      << WebOrigin::toString(url);
    return true;
}
