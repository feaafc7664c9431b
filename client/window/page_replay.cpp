/*
 * Builds the page's generated form and frees it again, nothing more.
 */
#include "page_replay.h"
#include "ui_page_replay.h"

Page_Replay::Page_Replay(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Page_Replay)
{
    ui->setupUi(this);
}

Page_Replay::~Page_Replay()
{
    delete ui;
}
