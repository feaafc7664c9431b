#include "errorpage.h"
#include "ui_errorpage.h"

#include <QPushButton>

ErrorPage::ErrorPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ErrorPage)
{
    ui->setupUi(this);
    // Drawn over the web view, so it paints its own background.
    setAttribute(Qt::WA_StyledBackground, true);
    connect(ui->retryBtn, &QPushButton::clicked, this, &ErrorPage::retryClicked);
}

ErrorPage::~ErrorPage()
{
    delete ui;
}

void ErrorPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A keyboard alone must reach the one thing to do here.
    ui->retryBtn->setFocus(Qt::OtherFocusReason);
}
