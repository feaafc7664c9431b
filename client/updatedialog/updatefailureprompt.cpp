/*
 * Turns a failure note from the update folder into a debug line and a prompt, both fed by the one
 * Failure that take() fills.
 */
#include "updatefailureprompt.h"

#include <QDebug>
#include <QRect>

#include "dirgetter.h"
#include "promptdialog.h"
#include "updatefailurenote.h"
#include "updatelog.h"
#include "utils_gui.h"

namespace UpdateFailureNote {

QWidget *showIfAny(QWidget *parent)
{
    const QString updateDir = DirGetter().getUpdateDir();
    if (updateDir.isEmpty())
        return nullptr;
    Failure failure;
    if (!take(updateDir, &failure))
        return nullptr;
    qCDebug(lcUpdate).noquote() << QStringLiteral("UpdateFailureNote: the update to \"%1\" failed, installer code %2")
                              .arg(failure.version)
                              .arg(failure.code);
    auto *prompt = new PromptDialog(QStringLiteral("更新失败"), message(failure), QRect(20, 64, 360, 28), parent);
    if (parent)
        Utils::adjustToParentCenter(prompt, parent, 0, 0);
    // Unlike exec(), open() returns at once, so start-up continues while the prompt is still
    // showing and the caller receives its pointer.
    prompt->open();
    return prompt;
}

} // namespace UpdateFailureNote
