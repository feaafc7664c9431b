#include "screenshareprompt.h"

#include <QRect>

ScreenSharePrompt::ScreenSharePrompt(QWidget *parent)
    : PromptDialog(QStringLiteral("共享屏幕"), QStringLiteral("课堂请求共享你的屏幕，允许吗？"),
                   QRect(62, 64, 276, 28), parent)
{
}
