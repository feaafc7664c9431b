#pragma once

#include "customdialogbase.h"

class QKeyEvent;
class QLabel;
class QRect;
class ClickLabel;

// The style of the prompts' text buttons, for other prompts of the same look.
QString promptButtonStyle();

class QKeyEvent;

// The keys of a prompt with two buttons, `first` and `second`: Escape; Enter
// for the focused one (`byDefault` when neither has the focus); the arrows
// move the focus to the other. Space is the button's own.
enum class PromptKey { Other, Escape, Press, Moved };
PromptKey readPromptKey(QKeyEvent *event, ClickLabel *first, ClickLabel *second, ClickLabel *byDefault,
                        ClickLabel **pressed);

namespace Ui {
class PromptDialog;
}

// A yes/no prompt over the dialog base: background, logo, title, a one-line
// message, confirm and cancel. exec() returns 1 on confirm, 0 on cancel; the
// prompt deletes itself once closed, so callers keep no pointer after exec().
//
// Keys: Enter presses the focused button (confirm when neither has the
// focus), Escape cancels, Tab and the arrow keys move the focus between the
// two, Space presses the focused one. Confirm has the focus at first.
class PromptDialog : public CustomDialogBase
{
    Q_OBJECT

public:
    PromptDialog(const QString &title, const QString &message, const QRect &messageGeometry,
                 QWidget *parent = nullptr);
    ~PromptDialog() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // For a question whose "yes" loses something: cancel has the focus and
    // is what Enter presses when neither button has it.
    void preferCancel();

private slots:
    void onClickLabel(ClickLabel *label);

private:
    ClickLabel *addButton(const QRect &geometry, const QString &text);

    Ui::PromptDialog *ui;
    QLabel *m_messageLabel;
    ClickLabel *m_okLabel;
    ClickLabel *m_cancelLabel;
    ClickLabel *m_defaultLabel;
};
