#pragma once

#include <QRect>
#include <QString>

class QDialog;
class QLabel;
class ClickLabel;

// The children shared by the yes/no prompts, laid absolutely over the
// dialog base: background, logo, title, message, confirm and cancel.
struct PromptLabels
{
    QLabel *message = nullptr;
    ClickLabel *ok = nullptr;
    ClickLabel *cancel = nullptr;
};

// Builds them on the dialog and connects both click labels to the dialog's
// onClickLabel(ClickLabel*) slot.
PromptLabels buildPromptLabels(QDialog *dialog, const QString &title, const QString &message,
                               const QRect &messageGeometry);
