#pragma once

#include "promptdialog.h"

// Asks the student, each time a lesson page wants it, whether to share the
// screen; confirm shares it. "取消" has the focus when it opens.
class ScreenSharePrompt : public PromptDialog
{
    Q_OBJECT

public:
    explicit ScreenSharePrompt(QWidget *parent);
};
