#pragma once

#include "promptdialog.h"

// Asks whether to quit the client.
class QuitWidget : public PromptDialog
{
    Q_OBJECT

public:
    explicit QuitWidget(QWidget *parent = nullptr);
};
