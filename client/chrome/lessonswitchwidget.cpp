/*
 * Picks the title and question for leaving the open lesson; PromptDialog does the rest.
 */
#include "lessonswitchwidget.h"

#include <QRect>

namespace {

QString messageFor(LessonSwitchWidget::Next next)
{
    switch (next) {
    case LessonSwitchWidget::Next::Lesson:
        return QStringLiteral("离开当前课程，进入新的直播吗？");
    case LessonSwitchWidget::Next::Replay:
        return QStringLiteral("离开当前课程，观看新的回放吗？");
    case LessonSwitchWidget::Next::StudyCentre:
        break;
    }
    return QStringLiteral("结束当前课程，回到学习中心吗？");
}

} // namespace

// One rectangle serves all three questions: each has 15 characters, about 270 of its 276 pixels at
// 18px.
LessonSwitchWidget::LessonSwitchWidget(Next next, QWidget *parent)
    : PromptDialog(next == Next::StudyCentre ? QStringLiteral("结束课程") : QStringLiteral("切换课程"),
                   messageFor(next), QRect(62, 64, 276, 28), parent)
{
}
