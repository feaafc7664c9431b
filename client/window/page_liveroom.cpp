#include "page_liveroom.h"
#include "ui_page_liveroom.h"

#include <QUrl>

#include "bridgeview.h"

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

    // Lessons may be hosted elsewhere: a service page asked for this one, so
    // its origin gets the bridge in this view too.
    const QUrl lesson(url, QUrl::TolerantMode);
    m_openedUrl = lesson;
    auto *view = new BridgeView(BridgeView::LocalStorage::Off, lesson, this);
    view->setShowsLesson(true);
    m_view = view;
    ui->verticalLayout->addWidget(m_view);
    m_view->load(lesson);
}

void Page_LiveRoom::leavePage()
{
    if (!m_view)
        return;
    m_view->hide();
    m_view->deleteLater();
    m_view = nullptr;
    m_openedUrl.clear();
}
