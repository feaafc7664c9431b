/*
 * Fills PromptDialog with fixed update text, its box centred across 400 pixels (71 + 262 + 71).
 */
#include "macupdatewidget.h"

#include <QRect>

MacUpdateWidget::MacUpdateWidget(QWidget *parent)
    : PromptDialog(QStringLiteral("版本更新"), QStringLiteral("已有新版本，下载后请安装更新"),
                   QRect(71, 64, 262, 28), parent)
{
}
