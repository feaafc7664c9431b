#pragma once

#include "customdialogbase.h"

class QLabel;
class ClickLabel;

namespace Ui {
class QuitWidget;
}

// Asks whether to quit the client; exec() returns 1 on confirm, 0 on cancel.
// Deletes itself once closed.
class QuitWidget : public CustomDialogBase
{
    Q_OBJECT

public:
    explicit QuitWidget(QWidget *parent = nullptr);
    ~QuitWidget() override;

private slots:
    void onClickLabel(ClickLabel *label);

private:
    Ui::QuitWidget *ui;
    QLabel *m_messageLabel;
    ClickLabel *m_okLabel;
    ClickLabel *m_cancelLabel;
};
