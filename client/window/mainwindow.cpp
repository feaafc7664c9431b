#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QMoveEvent>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QWebEngineProfile>

#include "aboutinfo.h"
#include "appoption.h"
#include "aboutwidget.h"
#include "appimages.h"
#include "bridgeview.h"
#include "channelobject.h"
#include "command.h"
#include "commandsocket.h"
#include "compositing.h"
#include "constants.h"
#include "fullscreenmode.h"
#include "desktoplinks.h"
#include "downloadstrip.h"
#include "linknotice.h"
#include "liveroomtab.h"
#include "pagedownloads.h"
#include "pagefocus.h"
#include "page_liveroom.h"
#include "page_studycenter.h"
#include "quitwidget.h"
#include "servicelink.h"
#include "titlebar.h"
#include "updatefailureprompt.h"
#include "updatehold.h"
#include "updateschedule.h"
#include "updatewidget.h"
#include "utils_gui.h"
#include "webchannelobj.h"
#include "windowframehelper.h"
#include "windowlog.h"
#include "windowstate.h"

MainWindow *mainWindowInstance = nullptr;

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_studyCenterPage(nullptr)
    , m_liveRoomPage(nullptr)
    , m_titleBar(nullptr)
    , m_updateWidget(nullptr)
    , m_framelessHelper(nullptr)
    , m_fullScreen(nullptr)
    , m_windowState(nullptr)
    , m_pageFocus(nullptr)
    , m_liveRoomTab(nullptr)
    , m_updateSchedule(nullptr)
    , m_updateHold(nullptr)
{
    mainWindowInstance = this;
    ui->setupUi(this);

    // The square icon: the task switcher shrinks the banner logo to a strip.
    setWindowIcon(loadAppIcon());

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    if (Compositing *compositing = Compositing::instance())
        connect(compositing, &Compositing::activeChanged, this, qOverload<>(&QWidget::update));

    // The helper has no parent: the destructor deletes it with the window.
    m_framelessHelper = new WindowFrameHelper(nullptr);
    m_framelessHelper->setResizeMargin(3);
    m_framelessHelper->setMovable(true);
    m_framelessHelper->setResizable(true);
    m_framelessHelper->attachWidget(this);

    m_titleBar = new TitleBar(ui, this);
    m_windowState = new WindowState(this, ui->verticalLayout, m_framelessHelper, m_titleBar);
    m_windowState->placeOnScreen();

    m_fullScreen = new FullScreenMode(this, ui->titleBar, ui->verticalLayout, m_framelessHelper,
                                      [this] { return currentView(); });
    m_windowState->setFullScreenMode(m_fullScreen);
    m_pageFocus = new PageFocus(this, [this] { return currentView(); });
    m_liveRoomTab = new LiveRoomTab(this, ui->stackedWidget, m_titleBar);
    connect(m_liveRoomTab, &LiveRoomTab::viewShown, this, [this](QWebEngineView *view) {
        watchRenderWidgets(view);
        m_pageFocus->focusCurrentPage();
    });
    addShortcuts();

    connect(m_titleBar, &TitleBar::aboutRequested, this, &MainWindow::showAbout);
    connect(m_titleBar, &TitleBar::studyTabClicked, this, &MainWindow::onStudyBtnClicked);
    connect(m_titleBar, &TitleBar::liveTabClicked, this, &MainWindow::onLiveBtnClicked);
    connect(m_titleBar, &TitleBar::menuClicked, this, &MainWindow::onMenuBtnClicked);
    connect(m_titleBar, &TitleBar::minimiseClicked, this, &MainWindow::onMinBtnClicked);
    connect(m_titleBar, &TitleBar::maximiseClicked, this, &MainWindow::onMaxBtnClicked);
    connect(m_titleBar, &TitleBar::closeClicked, this, &MainWindow::onCloseBtnClicked);
    connect(m_titleBar, &TitleBar::closeTabClicked, m_liveRoomTab, &LiveRoomTab::askToClose);

    WebChannelObj *bridge = WebChannelObj::instance();
    connect(bridge, &WebChannelObj::enterPage_Live, this, &MainWindow::onEnterPage_Live);
    connect(bridge, &WebChannelObj::enterPage_Vod, this, &MainWindow::onEnterPage_Vod);

    // The update check: now, and again through the day. An offer that needs
    // the student waits while a lesson is open.
    m_updateHold = new UpdateHold(this);
    connect(m_liveRoomTab, &LiveRoomTab::lessonOpenChanged, m_updateHold, &UpdateHold::setLessonOpen);
    connect(m_updateHold, &UpdateHold::waitingChanged, m_titleBar, &TitleBar::setUpdateWaiting);
    connect(m_titleBar, &TitleBar::updateNoticeClicked, m_updateHold, &UpdateHold::release);
    m_updateSchedule = new UpdateSchedule(UpdateSchedule::configuredIntervalMsec(), this);
    connect(m_updateSchedule, &UpdateSchedule::checkDue, this, &MainWindow::checkForUpdate);
    connect(ServiceLink::instance(), &ServiceLink::returned, m_updateSchedule, &UpdateSchedule::networkReturned);
    m_updateSchedule->start();

    // After main has shown the window and entered the event loop.
    QTimer::singleShot(0, this, &MainWindow::delayInit);
}

MainWindow::~MainWindow()
{
    if (mainWindowInstance == this)
        mainWindowInstance = nullptr;
    // The pages go with the window's children, after the form: what they
    // tell on their way out must not reach it or its helpers.
    if (m_liveRoomPage && m_liveRoomPage->view())
        disconnect(m_liveRoomPage->view(), nullptr, m_liveRoomTab, nullptr);
    for (QObject *receiver : {static_cast<QObject *>(this), static_cast<QObject *>(m_liveRoomTab),
                              static_cast<QObject *>(m_pageFocus), static_cast<QObject *>(m_titleBar)})
        disconnect(ui->stackedWidget, nullptr, receiver, nullptr);
    // The helper has no parent; it goes with the window it serves.
    delete m_framelessHelper;
    delete ui;
}

MToolButton *MainWindow::studyTabButton() const
{
    return m_titleBar->studyTab();
}

MToolButton *MainWindow::liveTabButton() const
{
    return m_titleBar->liveTab();
}

void MainWindow::delayInit()
{
    m_studyCenterPage = new Page_StudyCenter(this);
    m_liveRoomPage = new Page_LiveRoom(this);
    ui->stackedWidget->addWidget(m_studyCenterPage);
    ui->stackedWidget->addWidget(m_liveRoomPage);
    ui->stackedWidget->setCurrentWidget(m_studyCenterPage);
    m_liveRoomTab->setPage(m_liveRoomPage);

    auto *channel = new ChannelObject(this);
    connect(channel, &ChannelObject::commandReaderCreated, this, [this](CommandSocket *reader) {
        connect(reader, &CommandSocket::sendCommand, this, &MainWindow::onCommand);
    });
    channel->startServer(commandPort);

    // Files the pages hand out show under them, in a strip of their own.
    auto *downloads = new DownloadStrip(ui->centralWidget);
    downloads->watch(new PageDownloads(QWebEngineProfile::defaultProfile(), this));
    connect(DesktopLinks::instance(), &DesktopLinks::notOpened, downloads, &DownloadStrip::addLinkNotice);
    ui->verticalLayout->addWidget(downloads);

    // Under the title bar, over the pages: whether the service can be reached.
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->titleBar) + 1,
                                     new LinkNotice(ServiceLink::instance(), ui->centralWidget));
    m_studyCenterPage->loadLoginPage();
    ServiceLink::instance()->watch(QUrl(AppOption::testEnvironmentSelected() ? loginPageUrlTest : loginPageUrl,
                                        QUrl::TolerantMode));
    // The keys go where the student reads: into the page on show, at start
    // and after every switch, so that a keyboard alone reaches its fields.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, m_pageFocus, &PageFocus::focusCurrentPage);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, m_fullScreen, &FullScreenMode::leave);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, m_liveRoomTab, &LiveRoomTab::updateTitle);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, m_titleBar, &TitleBar::setCurrentPage);
    watchRenderWidgets(m_studyCenterPage->view());
    m_pageFocus->focusCurrentPage();
    // A silent update that failed says so once, at the next start.
    UpdateFailureNote::showIfAny(this);
}

void MainWindow::onCommand(QString message)
{
    const CommandRequest request = parseCommand(message);
    if (!request.endsExchange) {
        qCDebug(lcWindow) << "command ignored:" << request.refusal;
        return;
    }
    if (auto *reader = qobject_cast<CommandSocket *>(sender()))
        reader->endExchange();

    // Before delayInit there are no pages to switch to.
    if (!m_studyCenterPage || !m_liveRoomPage)
        return;
    if (!request.known) {
        qCDebug(lcWindow) << "command ignored:" << request.refusal;
        return;
    }
    switch (request.command) {
    case Command::GoLiveRoom:
        ui->stackedWidget->setCurrentWidget(m_liveRoomPage);
        break;
    case Command::GoLogin:
        ui->stackedWidget->setCurrentIndex(0);
        break;
    case Command::Reload:
        reloadCurrentPage();
        break;
    }
}

void MainWindow::onStudyBtnClicked()
{
    ui->stackedWidget->setCurrentIndex(0);
}

void MainWindow::onLiveBtnClicked()
{
    ui->stackedWidget->setCurrentIndex(1);
}

void MainWindow::onMenuBtnClicked()
{
}

void MainWindow::onMinBtnClicked()
{
    showMinimized();
}

void MainWindow::onMaxBtnClicked()
{
    m_windowState->toggleMaximised();
}

void MainWindow::addShortcuts()
{
    // Window shortcuts: while a prompt is open the window is not the active
    // one, so they wait until it is answered.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &MainWindow::onCloseBtnClicked);
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *reload = new QShortcut(keys, this);
        connect(reload, &QShortcut::activated, this, &MainWindow::reloadCurrentPage);
    }
    // The live room's close button shows only under the pointer; this is the
    // keyboard's way to end a lesson, as a browser closes its tab.
    auto *closeLesson = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeLesson, &QShortcut::activated, this, [this] {
        if (!m_liveRoomTab->isOnShow()) {
            qCDebug(lcWindow) << "close lesson: no lesson on show";
            return;
        }
        m_liveRoomTab->askToClose();
    });
}

QWebEngineView *MainWindow::currentView() const
{
    if (m_studyCenterPage && ui->stackedWidget->currentWidget() == m_studyCenterPage)
        return m_studyCenterPage->view();
    if (m_liveRoomPage && ui->stackedWidget->currentWidget() == m_liveRoomPage)
        return m_liveRoomPage->view();
    return nullptr;
}

void MainWindow::watchRenderWidgets(QWebEngineView *view)
{
    if (!qobject_cast<BridgeView *>(view))
        return;
    m_pageFocus->watch(view);
    m_fullScreen->watch(view);
}

void MainWindow::reloadCurrentPage()
{
    auto *bridgeView = qobject_cast<BridgeView *>(currentView());
    if (!bridgeView) {
        qCDebug(lcWindow) << "reload: no page on show";
        return;
    }
    qCDebug(lcWindow) << "reload:" << bridgeView->url().toString();
    bridgeView->reloadPage();
}

void MainWindow::onCloseBtnClicked()
{
    if (confirmQuit()) {
        m_windowState->saveNow();
        qCDebug(lcWindow) << "app quit!";
        QCoreApplication::quit();
    }
}

void MainWindow::onEnterPage_Live(QString url)
{
    qCDebug(lcWindow) << "onEnterPage_Live() " << url;
    m_liveRoomTab->open(url, LessonSwitchWidget::Next::Lesson);
}

void MainWindow::onEnterPage_Vod(QString url)
{
    qCDebug(lcWindow) << "onEnterPage_Vod() " << url;
    m_liveRoomTab->open(url, LessonSwitchWidget::Next::Replay);
}

void MainWindow::onCloseTabClicked()
{
    m_liveRoomTab->close();
}

void MainWindow::checkForUpdate()
{
    if (m_updateWidget) {
        m_updateSchedule->skipped();
        return;
    }
    // Constructing the dialog starts the check; it shows itself only when
    // an update is offered.
    m_updateWidget = new UpdateWidget(this);
    connect(m_updateWidget, &UpdateWidget::destructUpdateWidget, this, &MainWindow::onDestructUpdaterWidget);
    m_updateWidget->setAttribute(Qt::WA_ShowModal, true);
    m_updateHold->watch(m_updateWidget);
}

void MainWindow::onDestructUpdaterWidget()
{
    if (!m_updateWidget)
        return;
    m_updateWidget->hide();
    m_updateWidget->deleteLater();
    m_updateWidget = nullptr;
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowMaximized
        && m_liveRoomPage && m_liveRoomPage->isVisible()) {
        m_liveRoomPage->update();
    }
    if (event->type() == QEvent::WindowStateChange && m_windowState)
        m_windowState->onStateChanged();
    // Every change goes on to the base: font, palette and activation changes
    // belong to the toolkit.
    QMainWindow::changeEvent(event);
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    if (isFullScreen()) {
        // The view alone, edge to edge, whatever the window manager said on
        // the way there.
        painter.fillRect(rect(), Qt::black);
        ui->verticalLayout->setContentsMargins(0, 0, 0, 0);
    } else if (isMaximized()) {
        painter.fillRect(rect(), QColor(255, 255, 255, 255));
        ui->verticalLayout->setContentsMargins(0, 0, 0, 0);
    } else {
        // The faint fill outside the content is the shadow band of the
        // translucent window; the pen frames the content. Without compositing
        // a transparent band shows black, so it takes the colour the faint
        // fill has over a white desktop.
        painter.fillRect(rect(), Compositing::isActive() ? QColor(0, 0, 0, 10) : QColor(245, 245, 245));
        painter.setPen(QPen(QColor(QStringLiteral("#1883d7")), 1));
        painter.drawRect(3, 3, width() - 7, height() - 7);
        ui->verticalLayout->setContentsMargins(4, 4, 4, 4);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window never closes by itself: Alt+F4, the system menu and the
    // taskbar go through the same prompt as the close button.
    onCloseBtnClicked();
    event->ignore();
}

bool MainWindow::confirmQuit()
{
    // The prompt deletes itself when it closes. During a live lesson it says
    // that quitting ends it.
    const auto during = m_liveRoomTab->lessonOpen() ? QuitWidget::During::Lesson : QuitWidget::During::Nothing;
    auto *prompt = new QuitWidget(during, this);
    Utils::adjustToParentCenter(prompt, this, 0, 0);
    return prompt->exec() == QDialog::Accepted;
}

void MainWindow::showAbout()
{
    // The prompt deletes itself when it closes.
    auto *about = new AboutWidget(AboutInfo::rows(), this);
    Utils::adjustToParentCenter(about, this, 0, 0);
    about->exec();
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_windowState)
        m_windowState->onMovedOrResized();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_windowState)
        m_windowState->onMovedOrResized();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_windowState)
        m_windowState->onShown();
}
