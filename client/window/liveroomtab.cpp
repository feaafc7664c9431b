#include "liveroomtab.h"

#include <QApplication>
#include <QDebug>
#include <QStackedWidget>
#include <QWebEngineView>

#include "page_liveroom.h"
#include "titlebar.h"
#include "utils_gui.h"
#include "windowlog.h"

LiveRoomTab::LiveRoomTab(QWidget *window, QStackedWidget *pages, TitleBar *titleBar)
    : QObject(window)
    , m_window(window)
    , m_pages(pages)
    , m_titleBar(titleBar)
    , m_page(nullptr)
    , m_kind(LessonSwitchWidget::Next::Lesson)
    , m_lessonWasOpen(false)
{
}

void LiveRoomTab::open(const QString &url, LessonSwitchWidget::Next opening)
{
    // A replay opens in the same page and under the same tab as a lesson.
    if (!m_page)
        return;
    const QUrl opened = m_page->openedUrl();
    // The same lesson again just comes back; another one replaces it only
    // when the student says so.
    if (!opened.isEmpty() && opened != QUrl(url, QUrl::TolerantMode)) {
        askToSwitch(url, opening);
        return;
    }
    show(url, opening);
}

void LiveRoomTab::show(const QString &url, LessonSwitchWidget::Next opened)
{
    m_pages->setCurrentIndex(1);
    if (!m_page->view())
        m_kind = opened;
    m_page->enterPage(url);
    m_titleBar->showLiveTab(m_kind == LessonSwitchWidget::Next::Replay);
    // The lesson's view may be new: the switch above had none to focus.
    emit viewShown(m_page->view());
    connect(m_page->view(), &QWebEngineView::titleChanged, this, &LiveRoomTab::updateTitle,
            Qt::UniqueConnection);
    updateTitle();
    noteLessonOpen();
}

bool LiveRoomTab::isOnShow() const
{
    return m_page && m_page->view() && m_pages->currentWidget() == m_page;
}

bool LiveRoomTab::lessonOpen() const
{
    return m_page && m_page->view() && m_kind == LessonSwitchWidget::Next::Lesson;
}

void LiveRoomTab::updateTitle()
{
    // The task bar and the window switcher tell the lesson apart from the
    // study centre.
    const QString product = QStringLiteral("Zel直播课堂");
    QWebEngineView *view = isOnShow() ? m_page->view() : nullptr;
    const QString page = view ? view->title().trimmed() : QString();
    // A page without a title of its own shows its address as the title.
    const bool named = !page.isEmpty() && page != view->url().toString() && !page.startsWith(QLatin1String("http"));
    m_window->setWindowTitle(named ? QStringLiteral("%1 - %2").arg(page, product) : product);
}

void LiveRoomTab::askToSwitch(const QString &url, LessonSwitchWidget::Next opening)
{
    // One question at a time: a page that asks again while a prompt is up
    // (this one, the quit prompt, the update) is not stacked another one.
    if (QApplication::activeModalWidget()) {
        qCDebug(lcWindow) << "lesson switch: a prompt is open, request dropped:" << url;
        return;
    }
    // Not exec(): the request came through the page's channel, which must
    // not run a nested loop of its own while the student thinks.
    auto *prompt = new LessonSwitchWidget(opening, m_window);
    Utils::adjustToParentCenter(prompt, m_window, 0, 0);
    connect(prompt, &QDialog::accepted, this, [this, url, opening] {
        qCDebug(lcWindow) << "lesson switch: leaving" << m_page->openedUrl().toString() << "for" << url;
        leave();
        show(url, opening);
    });
    connect(prompt, &QDialog::rejected, this,
            [url] { qCDebug(lcWindow) << "lesson switch: the open lesson stays, not opened:" << url; });
    prompt->open();
}

void LiveRoomTab::askToClose()
{
    if (!m_page || !m_page->view()) {
        close();
        return;
    }
    if (QApplication::activeModalWidget()) {
        qCDebug(lcWindow) << "close lesson: a prompt is open, not asked";
        return;
    }
    // As the switch prompt: not exec(), the window's loop goes on meanwhile.
    auto *prompt = new LessonSwitchWidget(LessonSwitchWidget::Next::StudyCentre, m_window);
    Utils::adjustToParentCenter(prompt, m_window, 0, 0);
    connect(prompt, &QDialog::accepted, this, [this] {
        qCDebug(lcWindow) << "close lesson: leaving" << m_page->openedUrl().toString();
        close();
    });
    connect(prompt, &QDialog::rejected, this, [] { qCDebug(lcWindow) << "close lesson: the lesson stays"; });
    prompt->open();
}

void LiveRoomTab::close()
{
    m_titleBar->hideLiveTab();
    m_pages->setCurrentIndex(0);
    if (m_page)
        leave();
    updateTitle();
}

void LiveRoomTab::leave()
{
    // The view goes later, maybe with the window: it tells this tab
    // nothing more.
    if (QWebEngineView *view = m_page->view())
        disconnect(view, &QWebEngineView::titleChanged, this, nullptr);
    m_page->leavePage();
    noteLessonOpen();
}

void LiveRoomTab::noteLessonOpen()
{
    const bool open = lessonOpen();
    if (open == m_lessonWasOpen)
        return;
    m_lessonWasOpen = open;
    emit lessonOpenChanged(open);
}
