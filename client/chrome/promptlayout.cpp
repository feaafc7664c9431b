/*
 * Lays out the labels of a yes/no prompt on the QDialog passed in and returns pointers to the
 * message and the two buttons. The dialog owns each label, so the pointers last no longer than it
 * does. Clicks go to the dialog's own onClickLabel(ClickLabel*) slot, where the returned pointers
 * can tell confirm from cancel. Call it after the dialog's other widgets exist, since the
 * background covers only siblings made before it.
 */
#include "promptlayout.h"

#include <QDialog>
#include <QLabel>

#include "clicklabel.h"

namespace {

const char kButtonStyle[] =
    "QLabel{background-color:#2277FF;border-width: 1px; border-radius: 4px; color: #FFFFFF; "
    "border:1px solid #cccccc;} "
    "QLabel:hover{background-color:rgba(34,119,255,204);border-width: 1px; "
    "border-radius: 4px; color: #FFFFFF; border:1px solid #FFFFFF;} "
    "QLabel:pressed{background-color:rgba(34,119,255,204);border-width: 1px; "
    "border-radius: 4px; color: #FFFFFF; border:1px solid #FFFFFF;} "
    "QLabel:disable{background-color:#2277FF;border-width: 1px; border-radius: 4px; "
    "color: #FFFFFF; border:1px solid #FFFFFF;}";

ClickLabel *makeButton(QDialog *dialog, const QRect &geometry, const QString &text)
{
    auto *label = new ClickLabel(dialog);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    label->setText(text);
    label->setStyleSheet(QString::fromLatin1(kButtonStyle));
    // Connected by name because QDialog itself declares no such slot. The match is made at run
    // time: if the dialog lacks a slot with this exact signature, Qt logs a warning and clicks do
    // nothing.
    QObject::connect(label, SIGNAL(clickLabel(ClickLabel*)), dialog,
                     SLOT(onClickLabel(ClickLabel*)));
    label->show();
    label->raise();
    return label;
}

} // namespace

PromptLabels buildPromptLabels(QDialog *dialog, const QString &title, const QString &message,
                               const QRect &messageGeometry)
{
    // Covers the dialog base's own title bar and close button.
    auto *background = new QLabel(dialog);
    background->setGeometry(0, 0, 400, 192);
    background->setStyleSheet(QStringLiteral(
        "background-image:url('app-res/img/update_bg.png');border: 1px solid #EAEAEA; "
        "border-radius:4px;"));
    background->show();

    auto *logo = new QLabel(dialog);
    logo->setGeometry(16, 16, 24, 24);
    logo->setStyleSheet(QStringLiteral("background-image:url('app-res/img/update_logo.png');"));
    logo->show();
    logo->raise();

    auto *titleLabel = new QLabel(dialog);
    // Starts 4 pixels right of the logo, which ends at 16 + 24 = 40.
    titleLabel->setGeometry(44, 16, 112, 24);
    titleLabel->setAlignment(Qt::AlignLeft);
    titleLabel->setText(title);
    titleLabel->setStyleSheet(
        QStringLiteral("color:#FFFFFF; font: bold 14px \"Microsoft YaHei\";"));
    titleLabel->show();
    titleLabel->raise();

    PromptLabels labels;
    labels.message = new QLabel(dialog);
    labels.message->setGeometry(messageGeometry);
    labels.message->setText(message);
    labels.message->setStyleSheet(QStringLiteral("color:#FFFFFF; font: 18px \"Microsoft YaHei\";"));
    labels.message->show();
    labels.message->raise();

    labels.ok = makeButton(dialog, QRect(120, 108, 72, 28), QStringLiteral("确定"));
    // Confirm ends at 120 + 72 = 192, so starting at 208 leaves a gap of 16 pixels.
    labels.cancel = makeButton(dialog, QRect(208, 108, 72, 28), QStringLiteral("取消"));
    return labels;
}
