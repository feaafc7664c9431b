#include "screenshareprompt.h"

#include <QRect>

#include "clicklabel.h"

ScreenSharePrompt::ScreenSharePrompt(QWidget *parent)
    : PromptDialog(QStringLiteral("共享屏幕"), QStringLiteral("课堂请求共享你的屏幕，允许吗？"),
                   QRect(62, 64, 276, 28), parent)
{
    // The whole screen is more than a lesson page may take by a hurried
    // Enter: the student moves to "确定" on purpose.
    for (ClickLabel *button : findChildren<ClickLabel *>()) {
        if (button->text() == QStringLiteral("取消"))
            button->setFocus(Qt::OtherFocusReason);
    }
}
