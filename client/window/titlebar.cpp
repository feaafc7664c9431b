#include "titlebar.h"
#include "ui_mainwindow.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "appimages.h"
#include "captureindicator.h"
#include "mtoolbutton.h"

namespace {

const char *const closeLiveRoomBtnName = "closeLiveRoomBtn";

// What the maximise button does next, as a screen reader says it.
QString maxButtonName(bool maximised)
{
    return maximised ? QStringLiteral("还原") : QStringLiteral("最大化");
}

} // namespace

TitleBar::TitleBar(Ui::MainWindow *ui, QObject *parent)
    : QObject(parent)
    , ui(ui)
    , m_studyTab(nullptr)
    , m_liveTab(nullptr)
    , m_updateNotice(nullptr)
    , m_currentPage(0)
    , m_liveIsReplay(false)
{
    ui->logo->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/logo.png")));
    // Support asks for the version first: a right-click on the logo tells it.
    ui->logo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->logo, &QWidget::customContextMenuRequested, this, &TitleBar::aboutRequested);
    ui->titleBar->installEventFilter(this);

    m_studyTab = new MToolButton(ui->titleBar);
    m_studyTab->setGeometry(173, -3, 86, 48);

    m_liveTab = new MToolButton(ui->titleBar);
    m_liveTab->setGeometry(285, -3, 86, 48);
    m_liveTab->installEventFilter(this);

    ui->minBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_min.png")));
    ui->maxBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_max.png")));
    ui->closeBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_close.png")));
    ui->menuBtn->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/icon_menu.png")));
    ui->menuBtn->hide();
    m_liveTab->hide();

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

    // The buttons are pictures: a screen reader needs their names.
    ui->menuBtn->setAccessibleName(QStringLiteral("菜单"));
    ui->minBtn->setAccessibleName(QStringLiteral("最小化"));
    ui->closeBtn->setAccessibleName(QStringLiteral("关闭"));
    ui->closeBtn->setAccessibleDescription(QStringLiteral("退出客户端"));
    m_studyTab->setAccessibleName(QStringLiteral("学习中心"));
    ui->maxBtn->setAccessibleName(maxButtonName(false));
    // Beside the window buttons, where the student looks for what the
    // client does.
    ui->horizontalLayout_4->insertWidget(ui->horizontalLayout_4->indexOf(ui->menuBtn),
                                         new CaptureIndicator(ui->titleBar));
    // Small, beside them: an update that waits must not cover the lesson,
    // and the student opens it from here when it suits.
    m_updateNotice = new QPushButton(QStringLiteral("● 新版本待安装"), ui->titleBar);
    m_updateNotice->setObjectName(QStringLiteral("updateNotice"));
    m_updateNotice->setAccessibleName(QStringLiteral("新版本待安装，打开更新"));
    m_updateNotice->setCursor(Qt::PointingHandCursor);
    m_updateNotice->setFixedHeight(22);
    m_updateNotice->setStyleSheet(QStringLiteral(
        "QPushButton#updateNotice { color: #FFFFFF; background-color: rgba(24,131,215,0.9); border: none;"
        " border-radius: 11px; padding: 0 10px; font: 12px \"Microsoft YaHei\"; }"
        "QPushButton#updateNotice:hover { background-color: rgba(24,131,215,1); }"
        "QPushButton#updateNotice:focus { border: 2px solid #FFFFFF; }"));
    m_updateNotice->hide();
    ui->horizontalLayout_4->insertWidget(ui->horizontalLayout_4->indexOf(ui->menuBtn), m_updateNotice);
    connect(m_updateNotice, &QPushButton::clicked, this, &TitleBar::updateNoticeClicked);

    // Tab walks the title bar as it reads, left to right: the page tabs, the
    // notice of a waiting update, then the window buttons; the pages' views
    // join the end of the chain.
    QWidget::setTabOrder(m_studyTab, m_liveTab);
    QWidget::setTabOrder(m_liveTab, closeTabBtn);
    QWidget::setTabOrder(closeTabBtn, m_updateNotice);
    QWidget::setTabOrder(m_updateNotice, ui->minBtn);
    QWidget::setTabOrder(ui->minBtn, ui->maxBtn);
    QWidget::setTabOrder(ui->maxBtn, ui->closeBtn);

    updateTabFaces();

    connect(m_studyTab, &MToolButton::clicked, this, &TitleBar::studyTabClicked);
    connect(m_liveTab, &MToolButton::clicked, this, &TitleBar::liveTabClicked);
    connect(ui->menuBtn, &MToolButton::clicked, this, &TitleBar::menuClicked);
    connect(ui->minBtn, &MToolButton::clicked, this, &TitleBar::minimiseClicked);
    connect(ui->maxBtn, &MToolButton::clicked, this, &TitleBar::maximiseClicked);
    connect(ui->closeBtn, &MToolButton::clicked, this, &TitleBar::closeClicked);
    connect(closeTabBtn, &MToolButton::clicked, this, &TitleBar::closeTabClicked);
}

void TitleBar::showLiveTab(bool replay)
{
    m_liveIsReplay = replay;
    updateTabFaces();
    m_liveTab->show();
}

void TitleBar::setCurrentPage(int index)
{
    m_currentPage = index;
    updateTabFaces();
}

void TitleBar::updateTabFaces()
{
    // Each tab's own sheet, bright with its accent bar when its page is on
    // show; a screen reader hears which one is.
    const auto face = [](const QString &name, bool selected) {
        return loadAppPixmap(QStringLiteral("/app-res/img/%1%2.png").arg(name, selected ? QStringLiteral("_on") : QString()));
    };
    const QString current = QStringLiteral("当前页面");
    m_studyTab->setPixmap(face(QStringLiteral("study_center"), m_currentPage == 0));
    m_studyTab->setAccessibleDescription(m_currentPage == 0 ? current : QString());
    m_liveTab->setPixmap(face(m_liveIsReplay ? QStringLiteral("replay_room") : QStringLiteral("live_room"), m_currentPage == 1));
    m_liveTab->setAccessibleDescription(m_currentPage == 1 ? current : QString());
    const QString liveName = m_liveIsReplay ? QStringLiteral("课程回放") : QStringLiteral("直播课堂");
    m_liveTab->setAccessibleName(liveName);
    if (MToolButton *closeTabBtn = closeTabButton())
        closeTabBtn->setAccessibleName(QStringLiteral("关闭") + liveName);
}

void TitleBar::hideLiveTab()
{
    m_liveTab->hide();
    if (MToolButton *closeTabBtn = closeTabButton())
        closeTabBtn->hide();
}

void TitleBar::setMaximised(bool maximised)
{
    ui->maxBtn->setPixmap(loadAppPixmap(maximised ? QStringLiteral("/app-res/img/normal_icon.png")
                                                  : QStringLiteral("/app-res/img/icon_max.png")));
    ui->maxBtn->setAccessibleName(maxButtonName(maximised));
}

void TitleBar::setUpdateWaiting(bool waiting)
{
    m_updateNotice->setVisible(waiting);
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    const bool onTitleBar = watched == ui->titleBar;
    if (onTitleBar || watched == m_liveTab) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            emit maximiseClicked();
            return true;
        }
    }
    // The live room's close button shows only while the pointer is over
    // the bar and the tab is open.
    if (onTitleBar && event->type() == QEvent::Enter) {
        if (m_liveTab && m_liveTab->isVisible()) {
            if (MToolButton *closeTabBtn = closeTabButton())
                closeTabBtn->show();
        }
    } else if (onTitleBar && event->type() == QEvent::Leave) {
        if (MToolButton *closeTabBtn = closeTabButton())
            closeTabBtn->hide();
    }
    return QObject::eventFilter(watched, event);
}

MToolButton *TitleBar::closeTabButton() const
{
    return ui->titleBar->findChild<MToolButton *>(QLatin1String(closeLiveRoomBtnName));
}
