#pragma once

#include "promptdialog.h"

// Asks whether to leave the lesson or replay that is open for another one;
// confirm means the new one replaces it.
class LessonSwitchWidget : public PromptDialog
{
    Q_OBJECT

public:
    enum class Next { Lesson, Replay };

    explicit LessonSwitchWidget(Next next, QWidget *parent = nullptr);
};
