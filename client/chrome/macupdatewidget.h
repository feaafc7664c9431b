#pragma once

#include "customdialogbase.h"

class QLabel;
class ClickLabel;

namespace Ui {
class MacUpdateWidget;
}

// Announces a new version; exec() returns 1 when the user wants to fetch it.
// Deletes itself once closed.
class MacUpdateWidget : public CustomDialogBase
{
    Q_OBJECT

public:
    explicit MacUpdateWidget(QWidget *parent = nullptr);
    ~MacUpdateWidget() override;

signals:
    void destructUpdateWidget();

private slots:
    void onClickLabel(ClickLabel *label);

private:
    Ui::MacUpdateWidget *ui;
    QLabel *m_messageLabel;
    ClickLabel *m_okLabel;
    ClickLabel *m_cancelLabel;
};
