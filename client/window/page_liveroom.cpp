#include "page_liveroom.h"
#include "ui_page_liveroom.h"

#include <QUrl>
#include <QWebChannel>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "webchannelobj.h"

Page_LiveRoom::Page_LiveRoom(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Page_LiveRoom)
    , m_view(nullptr)
{
    ui->setupUi(this);
}

Page_LiveRoom::~Page_LiveRoom()
{
    delete ui;
}

void Page_LiveRoom::enterPage(QString url)
{
    // The open lesson or replay stays until the tab is closed.
    if (m_view)
        return;

    m_view = new QWebEngineView(this);
    m_view->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    m_view->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);

    QWebChannel *channel = publishBridge(m_view, this);
    // A discarded view's channel serves nobody; drop it with the view instead
    // of collecting one per lesson.
    connect(m_view, &QObject::destroyed, channel, &QObject::deleteLater);

    ui->verticalLayout->addWidget(m_view);
    m_view->load(QUrl(url, QUrl::TolerantMode));
}

void Page_LiveRoom::leavePage()
{
    if (!m_view)
        return;
    m_view->hide();
    m_view->deleteLater();
    m_view = nullptr;
}
