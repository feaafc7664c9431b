#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWindow>

#include "aboutinfo.h"
#include "aboutwidget.h"
#include "appimages.h"
#include "bridgeview.h"
#include "captureindicator.h"
#include "channelobject.h"
#include "command.h"
#include "commandsocket.h"
#include "compositing.h"
#include "constants.h"
#include "fullscreenmode.h"
#include "desktoplinks.h"
#include "downloadstrip.h"
#include "lessonswitchwidget.h"
#include "mtoolbutton.h"
#include "pagedownloads.h"
#include "page_liveroom.h"
#include "page_studycenter.h"
#include "quitwidget.h"
#include "updatefailureprompt.h"
#include "updatewidget.h"
#include "utils_gui.h"
#include "webchannelobj.h"
#include "windowframehelper.h"
#include "windowlog.h"
#include "windowplacement.h"

MainWindow *mainWindowInstance = nullptr;

namespace {

const char *const closeLiveRoomBtnName = "closeLiveRoomBtn";
// Moves and resizes come in bursts while the student drags.
const int stateSaveDelayMs = 500;

// What the maximise button does next, as a screen reader says it.
QString maxButtonName(bool maximised)
{
    return maximised ? QStringLiteral("还原") : QStringLiteral("最大化");
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_studyCenterPage(nullptr)
    , m_liveRoomPage(nullptr)
    , m_studyTabBtn(nullptr)
    , m_liveTabBtn(nullptr)
    , m_updateWidget(nullptr)
    , m_framelessHelper(nullptr)
    , m_fullScreen(nullptr)
    , m_stateSaveTimer(new QTimer(this))
    , m_screenWatched(false)
    , m_liveKind(LessonSwitchWidget::Next::Lesson)
{
    mainWindowInstance = this;
    ui->setupUi(this);

    const QPixmap logo = loadAppPixmap(QStringLiteral("/app-res/img/logo.png"));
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

    m_stateSaveTimer->setSingleShot(true);
    m_stateSaveTimer->setInterval(stateSaveDelayMs);
    connect(m_stateSaveTimer, &QTimer::timeout, this, &MainWindow::saveWindowState);

    ui->logo->setPixmap(logo);
    // Support asks for the version first: a right-click on the logo tells it.
    ui->logo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->logo, &QWidget::customContextMenuRequested, this, &MainWindow::showAbout);
    ui->titleBar->installEventFilter(this);

    m_studyTabBtn = new MToolButton(ui->titleBar);
    m_studyTabBtn->setGeometry(173, -3, 86, 48);
    m_studyTabBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/study_center.png")));

    m_liveTabBtn = new MToolButton(ui->titleBar);
    m_liveTabBtn->setGeometry(285, -3, 86, 48);
    m_liveTabBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/live_room.png")));
    m_liveTabBtn->installEventFilter(this);

    ui->minBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_min.png")));
    ui->maxBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_max.png")));
    ui->closeBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_close.png")));
    ui->menuBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_menu.png")));
    ui->menuBtn->hide();
    m_liveTabBtn->hide();

    placeOnScreen();

    auto *separator = new QLabel(ui->titleBar);
    separator->setGeometry(140, 10, 2, 24);
    separator->setText(QStringLiteral("|"));
    separator->setAlignment(Qt::AlignVCenter);
    separator->setStyleSheet(QStringLiteral(
        "color:rgba(255,255,255,0.4); font: bold 14px \"Microsoft YaHei\";"));
    separator->show();
    separator->raise();

    auto *closeTabBtn = new MToolButton(ui->titleBar);
    closeTabBtn->setGeometry(360, 1, 12, 12);
    closeTabBtn->setObjectName(QLatin1String(closeLiveRoomBtnName));
    closeTabBtn->hide();
    closeTabBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/live_close.png")));
    // Tab walks the title bar as it reads, left to right: the page tabs, then
    // the window buttons; the pages' views join the end of the chain.
    setTabOrder(m_studyTabBtn, m_liveTabBtn);
    setTabOrder(m_liveTabBtn, closeTabBtn);
    setTabOrder(closeTabBtn, ui->minBtn);
    setTabOrder(ui->minBtn, ui->maxBtn);
    setTabOrder(ui->maxBtn, ui->closeBtn);

    // The buttons are pictures: a screen reader needs their names.
    ui->menuBtn->setAccessibleName(QStringLiteral("菜单"));
    ui->minBtn->setAccessibleName(QStringLiteral("最小化"));
    ui->closeBtn->setAccessibleName(QStringLiteral("关闭"));
    ui->closeBtn->setAccessibleDescription(QStringLiteral("退出客户端"));
    m_studyTabBtn->setAccessibleName(QStringLiteral("学习中心"));
    m_liveTabBtn->setAccessibleName(QStringLiteral("直播课堂"));
    closeTabBtn->setAccessibleName(QStringLiteral("关闭直播课堂"));
    ui->maxBtn->setAccessibleName(maxButtonName(isMaximized()));
    // Beside the window buttons, where the student looks for what the
    // client does.
    ui->horizontalLayout_4->insertWidget(ui->horizontalLayout_4->indexOf(ui->menuBtn),
                                         new CaptureIndicator(ui->titleBar));
    m_fullScreen = new FullScreenMode(this, ui->titleBar, ui->verticalLayout, m_framelessHelper,
                                      [this] { return currentView(); });
    addShortcuts();

    connect(m_studyTabBtn, &MToolButton::clicked, this, &MainWindow::onStudyBtnClicked);
    connect(m_liveTabBtn, &MToolButton::clicked, this, &MainWindow::onLiveBtnClicked);
    connect(ui->menuBtn, &MToolButton::clicked, this, &MainWindow::onMenuBtnClicked);
    connect(ui->minBtn, &MToolButton::clicked, this, &MainWindow::onMinBtnClicked);
    connect(ui->maxBtn, &MToolButton::clicked, this, &MainWindow::onMaxBtnClicked);
    connect(ui->closeBtn, &MToolButton::clicked, this, &MainWindow::onCloseBtnClicked);
    connect(closeTabBtn, &MToolButton::clicked, this, &MainWindow::askToCloseLesson);

    WebChannelObj *bridge = WebChannelObj::instance();
    connect(bridge, &WebChannelObj::enterPage_Live, this, &MainWindow::onEnterPage_Live);
    connect(bridge, &WebChannelObj::enterPage_Vod, this, &MainWindow::onEnterPage_Vod);

    // The update dialog: constructing it starts the update check, and it shows
    // itself only when an update is offered.
    m_updateWidget = new UpdateWidget(this);
    connect(m_updateWidget, &UpdateWidget::destructUpdateWidget, this, &MainWindow::onDestructUpdaterWidget);
    m_updateWidget->setAttribute(Qt::WA_ShowModal, true);

    // After main has shown the window and entered the event loop.
    QTimer::singleShot(0, this, &MainWindow::delayInit);
}

MainWindow::~MainWindow()
{
    if (mainWindowInstance == this)
        mainWindowInstance = nullptr;
    // The pages go with the window's children, after the form: what they
    // tell on their way out must not reach it.
    if (m_liveRoomPage && m_liveRoomPage->view())
        disconnect(m_liveRoomPage->view(), nullptr, this, nullptr);
    disconnect(ui->stackedWidget, nullptr, this, nullptr);
    // The helper has no parent; it goes with the window it serves.
    delete m_framelessHelper;
    delete ui;
}

void MainWindow::delayInit()
{
    m_studyCenterPage = new Page_StudyCenter(this);
    m_liveRoomPage = new Page_LiveRoom(this);
    ui->stackedWidget->addWidget(m_studyCenterPage);
    ui->stackedWidget->addWidget(m_liveRoomPage);
    ui->stackedWidget->setCurrentWidget(m_studyCenterPage);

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

    m_studyCenterPage->loadLoginPage();
    // The keys go where the student reads: into the page on show, at start
    // and after every switch, so that a keyboard alone reaches its fields.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, &MainWindow::focusCurrentPage);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, m_fullScreen, &FullScreenMode::leave);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, &MainWindow::updateTitle);
    watchRenderWidgets(m_studyCenterPage->view());
    focusCurrentPage();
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
    if (isMaximized()) {
        setMaximisedChrome(false);
        showNormal();
    } else {
        setMaximisedChrome(true);
        showMaximized();
    }
}

void MainWindow::setMaximisedChrome(bool maximised)
{
    ui->verticalLayout->setContentsMargins(maximised ? QMargins() : QMargins(4, 4, 4, 4));
    m_framelessHelper->setMovable(!maximised);
    m_framelessHelper->setResizable(!maximised);
    ui->maxBtn->setPixmap(loadAppPixmap(maximised ? QStringLiteral("/app-res/img/normal_icon.png")
                                                  : QStringLiteral("/app-res/img/icon_max.png")));
    ui->maxBtn->setAccessibleName(maxButtonName(maximised));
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
        QWebEngineView *view = currentView();
        if (!view || view != m_liveRoomPage->view()) {
            qCDebug(lcWindow) << "close lesson: no lesson on show";
            return;
        }
        askToCloseLesson();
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

void MainWindow::focusCurrentPage()
{
    // In an inactive window this only names the widget that gets the focus
    // when the window is active again: a prompt keeps the keys it has.
    if (QWebEngineView *view = currentView())
        view->setFocus(Qt::OtherFocusReason);
}

void MainWindow::watchRenderWidgets(QWebEngineView *view)
{
    auto *bridgeView = qobject_cast<BridgeView *>(view);
    if (!bridgeView)
        return;
    connect(bridgeView, &BridgeView::renderWidgetShown, this, &MainWindow::onRenderWidgetShown, Qt::UniqueConnection);
    m_fullScreen->watch(bridgeView);
}

void MainWindow::onRenderWidgetShown()
{
    // The engine shows its render widget a moment after the page: a window
    // activated before that has its focus parked on the first title-bar
    // button. A crashed or replaced page takes its widget, and the keys, with
    // it. Either way the new widget takes them.
    auto *view = qobject_cast<QWebEngineView *>(sender());
    if (view && view == currentView() && !keysElsewhereByChoice(view))
        focusCurrentPage();
}

bool MainWindow::keysElsewhereByChoice(const QWebEngineView *view) const
{
    // The student put them in another part of this window; a focus the
    // toolkit parked on a title-bar button is nobody's choice.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != this || focus == view || view->isAncestorOf(focus))
        return false;
    auto *button = qobject_cast<MToolButton *>(focus);
    return !button || button->focusedByKeyboard();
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
        m_stateSaveTimer->stop();
        saveWindowState();
        qCDebug(lcWindow) << "app quit!";
        QCoreApplication::quit();
    }
}

void MainWindow::onEnterPage_Live(QString url)
{
    qCDebug(lcWindow) << "onEnterPage_Live() " << url;
    enterLiveRoom(url, LessonSwitchWidget::Next::Lesson);
}

void MainWindow::onEnterPage_Vod(QString url)
{
    qCDebug(lcWindow) << "onEnterPage_Vod() " << url;
    enterLiveRoom(url, LessonSwitchWidget::Next::Replay);
}

void MainWindow::enterLiveRoom(const QString &url, LessonSwitchWidget::Next opening)
{
    // A replay opens in the same page and under the same tab as a lesson.
    if (!m_liveRoomPage)
        return;
    const QUrl opened = m_liveRoomPage->openedUrl();
    // The same lesson again just comes back; another one replaces it only
    // when the student says so.
    if (!opened.isEmpty() && opened != QUrl(url, QUrl::TolerantMode)) {
        askToSwitchLesson(url, opening);
        return;
    }
    showLiveRoom(url, opening);
}

void MainWindow::showLiveRoom(const QString &url, LessonSwitchWidget::Next opened)
{
    ui->stackedWidget->setCurrentIndex(1);
    if (!m_liveRoomPage->view())
        m_liveKind = opened;
    m_liveRoomPage->enterPage(url);
    m_liveTabBtn->show();
    // The lesson's view may be new: the switch above had none to focus.
    watchRenderWidgets(m_liveRoomPage->view());
    focusCurrentPage();
    connect(m_liveRoomPage->view(), &QWebEngineView::titleChanged, this, &MainWindow::updateTitle,
            Qt::UniqueConnection);
    updateTitle();
}

void MainWindow::updateTitle()
{
    // The task bar and the window switcher tell the lesson apart from the
    // study centre.
    const QString product = QStringLiteral("Zel直播课堂");
    QWebEngineView *view = currentView();
    const QString page = view && view == m_liveRoomPage->view() ? view->title().trimmed() : QString();
    // A page without a title of its own shows its address as the title.
    const bool named = !page.isEmpty() && page != view->url().toString() && !page.startsWith(QLatin1String("http"));
    setWindowTitle(named ? QStringLiteral("%1 - %2").arg(page, product) : product);
}

void MainWindow::askToSwitchLesson(const QString &url, LessonSwitchWidget::Next opening)
{
    // One question at a time: a page that asks again while a prompt is up
    // (this one, the quit prompt, the update) is not stacked another one.
    if (QApplication::activeModalWidget()) {
        qCDebug(lcWindow) << "lesson switch: a prompt is open, request dropped:" << url;
        return;
    }
    // Not exec(): the request came through the page's channel, which must
    // not run a nested loop of its own while the student thinks.
    auto *prompt = new LessonSwitchWidget(opening, this);
    Utils::adjustToParentCenter(prompt, this, 0, 0);
    connect(prompt, &QDialog::accepted, this, [this, url, opening] {
        qCDebug(lcWindow) << "lesson switch: leaving" << m_liveRoomPage->openedUrl().toString() << "for" << url;
        leaveLiveRoom();
        showLiveRoom(url, opening);
    });
    connect(prompt, &QDialog::rejected, this,
            [url] { qCDebug(lcWindow) << "lesson switch: the open lesson stays, not opened:" << url; });
    prompt->open();
}

void MainWindow::askToCloseLesson()
{
    if (!m_liveRoomPage || !m_liveRoomPage->view()) {
        onCloseTabClicked();
        return;
    }
    if (QApplication::activeModalWidget()) {
        qCDebug(lcWindow) << "close lesson: a prompt is open, not asked";
        return;
    }
    // As the switch prompt: not exec(), the window's loop goes on meanwhile.
    auto *prompt = new LessonSwitchWidget(LessonSwitchWidget::Next::StudyCentre, this);
    Utils::adjustToParentCenter(prompt, this, 0, 0);
    connect(prompt, &QDialog::accepted, this, [this] {
        qCDebug(lcWindow) << "close lesson: leaving" << m_liveRoomPage->openedUrl().toString();
        onCloseTabClicked();
    });
    connect(prompt, &QDialog::rejected, this, [] { qCDebug(lcWindow) << "close lesson: the lesson stays"; });
    prompt->open();
}

void MainWindow::onCloseTabClicked()
{
    m_liveTabBtn->hide();
    if (MToolButton *closeTabBtn = closeLiveRoomButton())
        closeTabBtn->hide();
    ui->stackedWidget->setCurrentIndex(0);
    if (m_liveRoomPage)
        leaveLiveRoom();
    updateTitle();
}

void MainWindow::leaveLiveRoom()
{
    // The view goes later, maybe with the window: it tells this window
    // nothing more.
    if (QWebEngineView *view = m_liveRoomPage->view())
        disconnect(view, &QWebEngineView::titleChanged, this, nullptr);
    m_liveRoomPage->leavePage();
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
    if (event->type() == QEvent::WindowStateChange && isVisible())
        m_stateSaveTimer->start();
    // Every change goes on to the base: font, palette and activation changes
    // belong to the toolkit.
    QMainWindow::changeEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool onTitleBar = watched == ui->titleBar;
    if (onTitleBar || watched == m_liveTabBtn) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            onMaxBtnClicked();
            return true;
        }
    }
    if (onTitleBar && event->type() == QEvent::Enter) {
        if (m_liveTabBtn && m_liveTabBtn->isVisible()) {
            if (MToolButton *closeTabBtn = closeLiveRoomButton())
                closeTabBtn->show();
        }
    } else if (onTitleBar && event->type() == QEvent::Leave) {
        if (MToolButton *closeTabBtn = closeLiveRoomButton())
            closeTabBtn->hide();
    }
    return QMainWindow::eventFilter(watched, event);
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

MToolButton *MainWindow::closeLiveRoomButton() const
{
    return ui->titleBar->findChild<MToolButton *>(QLatin1String(closeLiveRoomBtnName));
}

bool MainWindow::confirmQuit()
{
    // The prompt deletes itself when it closes. During a live lesson it says
    // that quitting ends it.
    const bool inLesson = m_liveRoomPage && m_liveRoomPage->view() && m_liveKind == LessonSwitchWidget::Next::Lesson;
    auto *prompt = new QuitWidget(inLesson ? QuitWidget::During::Lesson : QuitWidget::During::Nothing, this);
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
    rememberNormalGeometry();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    rememberNormalGeometry();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The native window exists from the first show on.
    if (!m_screenWatched && windowHandle()) {
        m_screenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::fitToScreen);
    }
}

void MainWindow::placeOnScreen()
{
    WindowPlacement::State state;
    const bool restored = WindowPlacement::load(WindowPlacement::stateFilePath(), &state);
    QScreen *screen = restored ? WindowPlacement::screenFor(state.geometry) : this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // A minimum beyond the screen would push the title bar or the buttons off it.
    setMinimumSize(WindowPlacement::boundedSize(WindowPlacement::defaultMinimumSize(), available));
    QRect geometry = WindowPlacement::centred(WindowPlacement::defaultSize(), available);
    if (restored) {
        const QSize size = state.geometry.size().expandedTo(minimumSize());
        geometry = WindowPlacement::keptInside(QRect(state.geometry.topLeft(), size), available);
    }
    setGeometry(geometry);
    m_normalGeometry = geometry;
    // A first start on a screen smaller than the window opens maximised:
    // filling the screen unmaximised, the window's own maximise and restore
    // would change nothing to be seen. Restore then brings the fitted size.
    const bool firstStartTooBig = !restored && geometry.size() != WindowPlacement::defaultSize();
    if ((restored && state.maximised) || firstStartTooBig) {
        setMaximisedChrome(true);
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void MainWindow::fitToScreen(QScreen *screen)
{
    // Another monitor, maybe with another scale: the window and its title
    // bar must stay within reach there.
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    setMinimumSize(WindowPlacement::boundedSize(WindowPlacement::defaultMinimumSize(), available));
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect fitted = WindowPlacement::keptInside(geometry(), available);
    if (fitted != geometry())
        setGeometry(fitted);
}

void MainWindow::rememberNormalGeometry()
{
    // Only the plain state is the one to come back to; a maximised or
    // minimised window keeps the geometry it had before.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    m_normalGeometry = geometry();
    if (isVisible())
        m_stateSaveTimer->start();
}

void MainWindow::saveWindowState()
{
    WindowPlacement::State state;
    state.geometry = m_normalGeometry;
    state.maximised = (windowState() & Qt::WindowMaximized) || (m_fullScreen && m_fullScreen->restoresMaximised());
    WindowPlacement::save(WindowPlacement::stateFilePath(), state);
}
