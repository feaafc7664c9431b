#pragma once

#include "promptdialog.h"

// Announces a new version; confirm means the user wants to fetch it.
class MacUpdateWidget : public PromptDialog
{
    Q_OBJECT

public:
    explicit MacUpdateWidget(QWidget *parent = nullptr);

signals:
    // Declared for callers that connect to it; the prompt never emits it.
    void destructUpdateWidget();
};
