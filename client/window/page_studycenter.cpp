#include "page_studycenter.h"
#include "ui_page_studycenter.h"

#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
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
    QString url = loginPageUrl;
    const QString devEnvOn = AppOption().value(QStringLiteral("dev_en_on")).toString();
    if (devEnvOn.compare(QLatin1String("1"), Qt::CaseInsensitive) == 0)
        url = loginPageUrlTest;

    m_view = new QWebEngineView(this);
    m_view->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);

    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("cpp"), WebChannelObj::instance());
    m_view->page()->setWebChannel(channel);

    ui->verticalLayout->addWidget(m_view);
    m_view->load(QUrl(url, QUrl::TolerantMode));
}
