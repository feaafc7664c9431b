#pragma once

#include "promptdialog.h"

// Asks whether to quit the client; during a live lesson it says that the
// lesson ends too, and cancel has the focus.
class QuitWidget : public PromptDialog
{
    Q_OBJECT

public:
    enum class During { Nothing, Lesson };

    explicit QuitWidget(QWidget *parent = nullptr);
    QuitWidget(During during, QWidget *parent);
};
