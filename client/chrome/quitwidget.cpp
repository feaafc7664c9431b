/*
 * Gives the shared prompt dialog its quit title, question and message rectangle.
 */
#include "quitwidget.h"

#include <QRect>

QuitWidget::QuitWidget(QWidget *parent)
    : PromptDialog(QStringLiteral("退出客户端"), QStringLiteral("确认退出客户端吗？"),
                   QRect(119, 64, 162, 28), parent)
{
}
