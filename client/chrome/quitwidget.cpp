#include "quitwidget.h"
#include "ui_quitwidget.h"

#include <QLabel>

#include "clicklabel.h"
#include "promptlayout.h"

QuitWidget::QuitWidget(QWidget *parent)
    : CustomDialogBase(parent)
    , ui(new Ui::QuitWidget)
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
        this, QStringLiteral("退出客户端"), QStringLiteral("确认退出客户端吗？"), QRect(119, 64, 162, 28));
    m_messageLabel = labels.message;
    m_okLabel = labels.ok;
    m_cancelLabel = labels.cancel;
}

QuitWidget::~QuitWidget()
{
    delete ui;
}

void QuitWidget::onClickLabel(ClickLabel *label)
{
    if (m_okLabel && label == m_okLabel)
        accept();
    else if (m_cancelLabel && label == m_cancelLabel)
        reject();
}
