/*
 * Words the quit prompt by whether a live lesson would end.
 */
#include "quitwidget.h"

#include <QRect>

QuitWidget::QuitWidget(QWidget *parent)
    : QuitWidget(During::Nothing, parent)
{
}

// Both message rectangles centre on x 200: 29 + 342 / 2 and 119 + 162 / 2.
QuitWidget::QuitWidget(During during, QWidget *parent)
    : PromptDialog(QStringLiteral("退出客户端"),
                   during == During::Lesson ? QStringLiteral("退出将结束正在上的直播课，确认退出吗？")
                                            : QStringLiteral("确认退出客户端吗？"),
                   during == During::Lesson ? QRect(29, 64, 342, 28) : QRect(119, 64, 162, 28), parent)
{
    if (during == During::Lesson)
        preferCancel();
}
