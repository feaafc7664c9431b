/*
 * Hosts the web view that starts at the login page. Constructing the page builds only its form;
 * view() stays null until loadLoginPage() runs.
 */
#include "page_studycenter.h"
#include "ui_page_studycenter.h"

#include <QUrl>

#include "appoption.h"
#include "bridgeview.h"
#include "constants.h"

Page_StudyCenter::Page_StudyCenter(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Page_StudyCenter)
    , m_view(nullptr)
{
    ui->setupUi(this);
}

Page_StudyCenter::~Page_StudyCenter()
{
    delete ui;
}

void Page_StudyCenter::loadLoginPage()
{
    const QString url = AppOption::testEnvironmentSelected() ? loginPageUrlTest : loginPageUrl;

    // Passing this page as parent ties the view's lifetime to it, so the destructor frees only the
    // form.
    m_view = new BridgeView(BridgeView::LocalStorage::On, QUrl(), this);
    ui->verticalLayout->addWidget(m_view);
    m_view->load(QUrl(url, QUrl::TolerantMode));
}
