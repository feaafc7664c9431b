#include "page_studycenter.h"
#include "ui_page_studycenter.h"

#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "appoption.h"
#include "constants.h"
#include "webchannelobj.h"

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

    m_view = new QWebEngineView(this);
    m_view->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);

    publishBridge(m_view, this);

    ui->verticalLayout->addWidget(m_view);
    m_view->load(QUrl(url, QUrl::TolerantMode));
}
