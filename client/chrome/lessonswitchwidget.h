#pragma once

#include "promptdialog.h"

// Asks whether to leave the lesson or replay that is open for another one,
// or for the study centre (the tab closed); confirm means it ends.
class LessonSwitchWidget : public PromptDialog
{
    Q_OBJECT

public:
    enum class Next { Lesson, Replay, StudyCentre };

    explicit LessonSwitchWidget(Next next, QWidget *parent = nullptr);
};
