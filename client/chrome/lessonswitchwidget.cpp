/*
 * Supplies PromptDialog with a question chosen by `next`, in a box centred across 400 pixels (62 +
 * 276 + 62).
 */
#include "lessonswitchwidget.h"

#include <QRect>

LessonSwitchWidget::LessonSwitchWidget(Next next, QWidget *parent)
    : PromptDialog(QStringLiteral("切换课程"),
                   next == Next::Lesson ? QStringLiteral("离开当前课程，进入新的直播吗？")
                                        : QStringLiteral("离开当前课程，观看新的回放吗？"),
                   QRect(62, 64, 276, 28), parent)
{
}
