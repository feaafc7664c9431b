/*
 * Checks the offer's link before building any dialog, so the user is never asked to accept one
 * that would not be opened.
 */
#include "browserupdateprompt.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "macupdatewidget.h"
#include "updatelog.h"
#include "updater.h"
#include "utils_gui.h"
#include "weborigin.h"

void promptBrowserUpdate(const Updater &updater, QWidget *parent)
{
    const QUrl link(updater.updateUrl(), QUrl::TolerantMode);
    if (!WebOrigin::isHttpLink(link)) {
        qCDebug(lcUpdate) << "Updater: no http(s) link to open:" << updater.updateUrl();
        return;
    }
    QPointer<MacUpdateWidget> prompt = new MacUpdateWidget(parent);
    Utils::adjustToParentCenter(prompt, parent, 0, 0);
    // Blocks in a nested event loop; the result is kept locally because the prompt may be gone
    // afterwards.
    const int result = prompt->exec();
    if (result == QDialog::Accepted)
        QDesktopServices::openUrl(link);
}
