#include "macupdatewidget.h"
#include "ui_macupdatewidget.h"

#include <QLabel>

#include "clicklabel.h"
#include "promptlayout.h"

MacUpdateWidget::MacUpdateWidget(QWidget *parent)
    : CustomDialogBase(parent)
    , ui(new Ui::MacUpdateWidget)
    , m_messageLabel(nullptr)
    , m_okLabel(nullptr)
    , m_cancelLabel(nullptr)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Callers keep no pointer after exec().
    setAttribute(Qt::WA_DeleteOnClose);

    const PromptLabels labels = buildPromptLabels(
        this, QStringLiteral("版本更新"), QStringLiteral("已有新版本，下载后请安装更新"), QRect(71, 64, 262, 28));
    m_messageLabel = labels.message;
    m_okLabel = labels.ok;
    m_cancelLabel = labels.cancel;
}

MacUpdateWidget::~MacUpdateWidget()
{
    delete ui;
}

void MacUpdateWidget::onClickLabel(ClickLabel *label)
{
    if (m_okLabel && label == m_okLabel)
        accept();
    else if (m_cancelLabel && label == m_cancelLabel)
        reject();
}
