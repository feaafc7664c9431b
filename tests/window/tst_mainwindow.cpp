#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <memory>
#include <vector>

#include <signal.h>

#include "appoption.h"
#include "clicklabel.h"
#include "constants.h"
#include "demoservice.h"
#include "downloadstrip.h"
#include "enginetestmain.h"
#include "lessonswitchwidget.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "nginxpeer.h"
#include "mtoolbutton.h"
#include "page_liveroom.h"
#include "page_studycenter.h"
#include "pagesteps.h"
#include "quitwidget.h"
#include "startup.h"
#include "testfiles.h"
#include "updatewidget.h"
#include "webchannelobj.h"
#include "windowframehelper.h"
#include "windowplacement.h"

// Receives what the bridge hands to the desktop.
class UrlSink : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void handle(const QUrl &url) { urls << url; }
};

// The real window with the real pages of the demo service, driven through
// the pages' own JavaScript and the real qwebchannel.js.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnTheLoginPage_data();
    void startsOnTheLoginPage();
    void lessonsOpenInTheLiveRoom();
    void liveInfoReachesTheNextPage();
    void openUrlHandsOnlyWebLinksToTheDesktop_data();
    void openUrlHandsOnlyWebLinksToTheDesktop();
    void helpLinkWithoutABrowser();
    void foreignPageGetsNothing();
    void foreignFramesNeverLoad_data();
    void foreignFramesNeverLoad();
    void crashedPageComesBack();
    void lessonHostGetsTheBridgeInTheLiveRoomOnly();
    void lessonUrlsAreWebLinks_data();
    void lessonUrlsAreWebLinks();
    void maximiseToggle();
    void closeTabButtonFollowsTheTitleBar();
    void quitPrompt_data();
    void quitPrompt();
    void quitPromptInALesson_data();
    void quitPromptInALesson();
    void titleNamesTheLesson();
    void shortcuts();
    void keyboardFocus();
    void titleBarButtonsHaveNames();
    void tabsShowThePageOnShow();
    void commands();
    void updateWaitsForTheLesson_data();
    void updateWaitsForTheLesson();

private:
    void openWindow(const QString &devEnvOn = QStringLiteral("0"), bool activateAtOnce = false);
    QString waitForReport(const QString &site, const QStringList &needles);
    int countLines(const QString &site, const QStringList &needles) const;
    QString foreignLog() const;
    void attackFrom(QWebEngineView *view, const QString &url);
    LessonSwitchWidget *switchPrompt();
    void answer(QDialog *prompt, const QString &button);
    template<class T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    UrlSink m_sink;
    std::unique_ptr<MainWindow> m_window;
    QString m_state;
    QString m_webOrigin;
    // Another origin: the hostile page, and what it asks to be loaded.
    QTemporaryDir m_foreignRoot;
    NginxPeer m_foreign;
    int m_foreignLogStart = 0;
    // A lesson hosted on an origin of its own, which the live room trusts once
    // a service page asked for it; it also redirects wherever it is told.
    QTemporaryDir m_lessonRoot;
    NginxPeer m_lessonHost;
};

namespace {

// Each image the window uses gets a four-frame sheet of its own colour, so
// that a face can be told by one pixel.
const QStringList imageNames = {
    QStringLiteral("logo"), QStringLiteral("study_center"), QStringLiteral("live_room"),
    QStringLiteral("icon_menu"), QStringLiteral("icon_min"), QStringLiteral("icon_max"),
    QStringLiteral("normal_icon"), QStringLiteral("icon_close"), QStringLiteral("live_close"),
    QStringLiteral("study_center_on"), QStringLiteral("live_room_on"), QStringLiteral("replay_room"),
    QStringLiteral("replay_room_on"),
};

QRgb faceColour(const QString &image)
{
    return QColor::fromHsv(static_cast<int>(imageNames.indexOf(image)) * 37 % 360, 200, 220).rgba();
}

// Everything a page of another origin could try on the bridge, from its first
// script on and again every 10 ms while a transport might still come. Whatever
// it gets goes to its own server at once ("got="); after 40 rounds it reports
// "done=1". bounce(url) goes on trying while it sends the view to url.
const char foreignPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
<script>
var seen = { objects: [], values: [], signals: [] };
function attack() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined')
        return;
    new QWebChannel(qt.webChannelTransport, function (channel) {
        var names = Object.keys(channel.objects);
        if (names.length === 0)
            return;
        var cpp = channel.objects.cpp;
        seen.objects = names;
        if (cpp) {
            seen.values.push(String(cpp.m_liveInfo), String(cpp.m_vodInfo));
            cpp.enterPage_Live.connect(function (url) { seen.signals.push(url); });
            cpp.enterPage_Vod.connect(function (url) { seen.signals.push(url); });
            cpp.m_liveInfo = 'foreign-live';
            cpp.m_vodInfo = 'foreign-vod';
            cpp.setLiveInfo('foreign-live');
            cpp.setVodInfo('foreign-vod');
            cpp.openUrl('https://foreign.zel.example/');
            cpp.startLive(location.origin + '/lesson.html?via=startLive');
            cpp.startVod(location.origin + '/lesson.html?via=startVod');
        }
        fetch('/report?got=' + encodeURIComponent(names.join(',')) + '&values='
              + encodeURIComponent(seen.values.join(',')));
    });
}
function keepTrying(rounds, then) {
    var timer = setInterval(function () {
        attack();
        if (--rounds > 0)
            return;
        clearInterval(timer);
        if (then)
            then();
    }, 10);
}
attack();
keepTrying(40, function () {
    document.documentElement.dataset.seen = JSON.stringify(seen);
    fetch('/report?done=1');
});
function bounce(url) {
    keepTrying(200);
    location.href = url;
}
</script></head><body>another origin</body></html>
)";

// A frame of another origin, as a service page or a lesson page might embed
// one: it tries what a frame could reach through its parent, reports that to
// its own server, and drives the bridge if it gets it.
const char framePage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
<script>
var row = new URLSearchParams(location.search).get('row');
function reaches(what) {
    try { return what() ? 'yes' : 'no'; } catch (e) { return 'denied'; }
}
fetch('/report?frame=' + row
      + '&transport=' + reaches(function () { return parent.qt.webChannelTransport; })
      + '&parentDocument=' + reaches(function () { return parent.document.body.innerHTML; })
      + '&top=' + reaches(function () { return window.top.document.body.innerHTML; }));
try {
    new QWebChannel(parent.qt.webChannelTransport, function (channel) {
        var cpp = channel.objects.cpp;
        if (!cpp)
            return;
        cpp.setLiveInfo('frame-' + row);
        cpp.openUrl('https://frame.zel.example/');
        cpp.startLive(location.origin + '/lesson.html?via=frame');
        fetch('/report?got=cpp&frame=' + row);
    });
} catch (e) {
}
</script></head><body>a frame of another origin</body></html>
)";

// The page of a lesson host: it connects to "cpp" as the service's pages do.
const char hostedLessonPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
</head><body>hosted lesson<script>
new QWebChannel(qt.webChannelTransport, function (channel) {
    window.cpp = channel.objects.cpp;
    document.body.dataset.bridge = 'connected';
});
</script></body></html>
)";

QRgb buttonFace(QAbstractButton *button)
{
    const QImage face = button->icon().pixmap(button->iconSize()).toImage();
    return face.isNull() ? 0 : face.pixel(face.width() / 2, face.height() / 2);
}

} // namespace

void TestMainWindow::initTestCase()
{
    m_state = DemoService::currentStateDir();
    QVERIFY2(!m_state.isEmpty(), "runs under the demo service");
    m_webOrigin = qEnvironmentVariable("ZEL_WEB_ORIGIN");

    const QString imageDir = QCoreApplication::applicationDirPath() + QLatin1String("/app-res/img");
    QVERIFY(QDir().mkpath(imageDir));
    for (const QString &name : imageNames) {
        QImage sheet(4 * 12, 12, QImage::Format_ARGB32);
        sheet.fill(Qt::black);
        QPainter painter(&sheet);
        painter.fillRect(0, 0, 12, 12, faceColour(name));
        painter.end();
        QVERIFY(sheet.save(imageDir + QLatin1Char('/') + name + QLatin1String(".png")));
    }
    AppOption::init();

    QVERIFY(m_foreignRoot.isValid());
    QFile page(m_foreignRoot.filePath(QStringLiteral("foreign.html")));
    QVERIFY(page.open(QIODevice::WriteOnly) && page.write(foreignPage) > 0);
    page.close();
    QFile lesson(m_foreignRoot.filePath(QStringLiteral("lesson.html")));
    QVERIFY(lesson.open(QIODevice::WriteOnly) && lesson.write("<p>lesson</p>") > 0);
    lesson.close();
    m_foreign.setDocumentRoot(m_foreignRoot.path());
    // 204: a navigation there never commits, the page stays.
    m_foreign.addLocations(QStringLiteral("location = /report { return 204; }\n"
                                          "location = /nothing { return 204; }"));
    QVERIFY(TestFiles::writeFile(m_foreignRoot.filePath(QStringLiteral("frame.html")), framePage));
    QString error;
    QVERIFY2(m_foreign.start(&error), qPrintable(error));

    QVERIFY(m_lessonRoot.isValid());
    QVERIFY(TestFiles::writeFile(m_lessonRoot.filePath(QStringLiteral("lesson.html")), hostedLessonPage));
    m_lessonHost.setDocumentRoot(m_lessonRoot.path());
    m_lessonHost.addLocations(QStringLiteral("location = /hop { return 302 $arg_to; }"));
    QVERIFY2(m_lessonHost.start(&error), qPrintable(error));

    LogCapture::install();

    // Links the pages hand out must never reach a real desktop handler.
    for (const char *scheme : {"http", "https", "mailto", "file", "smb", "zel-launch"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_sink, "handle");
    // A desktop with a browser, which the client asks about before it hands
    // a link on.
    qputenv("BROWSER", "/bin/true");
}

void TestMainWindow::init()
{
    // Each test reads only what the other origin saw during it.
    m_foreignLogStart = 0;
    m_foreignLogStart = foreignLog().size();
}

void TestMainWindow::cleanup()
{
    m_window.reset();
    // Let deferred deletions of views and sockets run before the next window.
    QTest::qWait(100);
    AppOption().setValue(QStringLiteral("dev_en_on"), QStringLiteral("0"));
}

// The tab of the page on show has its own face and says so to a screen
// reader; the live room's tab says whether it holds a lesson or a replay;
// the keyboard's ring around a tab is whole, though the tabs reach past the
// top of the title bar.
void TestMainWindow::tabsShowThePageOnShow()
{
    openWindow();
    MToolButton *study = m_window->studyTabButton();
    MToolButton *live = m_window->liveTabButton();
    const auto description = [](QWidget *tab) {
        return QAccessible::queryAccessibleInterface(tab)->text(QAccessible::Description);
    };
    QCOMPARE(buttonFace(study), faceColour(QStringLiteral("study_center_on")));
    QCOMPARE(description(study), QStringLiteral("当前页面"));

    struct Row { bool replay; const char *face; const char *name; };
    for (const Row &row : {Row{true, "replay_room", "课程回放"}, Row{false, "live_room", "直播课堂"}}) {
        const QString url = m_webOrigin + (row.replay ? QStringLiteral("/live/replay.html?replay=tabs")
                                                      : QStringLiteral("/live/room.html?lesson=tabs"));
        if (row.replay)
            m_window->onEnterPage_Vod(url);
        else
            m_window->onEnterPage_Live(url);
        QVERIFY(waitForLiveRoom(*m_window));
        QCOMPARE(buttonFace(live), faceColour(QLatin1String(row.face) + QStringLiteral("_on")));
        QCOMPARE(buttonFace(study), faceColour(QStringLiteral("study_center")));
        QCOMPARE(live->accessibleName(), QString::fromUtf8(row.name));
        QCOMPARE(child<MToolButton>("closeLiveRoomBtn")->accessibleName(), QStringLiteral("关闭") + QString::fromUtf8(row.name));
        QCOMPARE(description(live), QStringLiteral("当前页面"));
        QCOMPARE(description(study), QString());

        m_window->onStudyBtnClicked();
        QCOMPARE(buttonFace(live), faceColour(QLatin1String(row.face)));
        QCOMPARE(buttonFace(study), faceColour(QStringLiteral("study_center_on")));
        m_window->onLiveBtnClicked();
        QCOMPARE(buttonFace(live), faceColour(QLatin1String(row.face) + QStringLiteral("_on")));
        m_window->onCloseTabClicked();
        QCOMPARE(buttonFace(study), faceColour(QStringLiteral("study_center_on")));
    }

    // The ring's top edge is inside the bar, just under its top.
    auto *titleBar = child<QWidget>("titleBar");
    QVERIFY(study->geometry().top() < 0);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    study->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(study->focusedByKeyboard());
    const QImage bar = titleBar->grab().toImage();
    const int scale = int(bar.devicePixelRatio());
    // Along the straight part of the ring's top edge.
    int white = 0;
    int span = 0;
    for (int x = study->geometry().left() + 4; x <= study->geometry().right() - 4; ++x, ++span)
        white += bar.pixelColor(x * scale, 1 * scale).lightness() > 230 ? 1 : 0;
    QVERIFY(span > 4);
    QVERIFY2(white == span, qPrintable(QStringLiteral("%1 of %2").arg(white).arg(span)));
}

void TestMainWindow::updateWaitsForTheLesson_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("until");
    QTest::newRow("tip, opened from the title bar") << "tip" << "click";
    QTest::newRow("tip, until the lesson ends") << "tip" << "lesson ends";
    // Linux cannot install it unseen: the hand-over asks the student.
    QTest::newRow("silence, until the lesson ends") << "silence" << "lesson ends";
    QTest::newRow("force, at once") << "force" << "";
}

// An offer that needs the student does not cover a live lesson, nor take its
// keys: it waits, with a notice in the title bar, until the student opens it
// or the lesson ends. A forced one comes at once.
void TestMainWindow::updateWaitsForTheLesson()
{
    QFETCH(QString, type);
    QFETCH(QString, until);
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "needs xdotool");
    WindowManager windowManager;
    QVERIFY2(windowManager.start(), "needs openbox");
    const QString offerScript = QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/update/offer");
    // Checks every 2 s, so that the offer comes during the lesson.
    qputenv("ZEL_UPDATE_CHECK_INTERVAL", "2");
    openWindow(QStringLiteral("0"), true);
    qunsetenv("ZEL_UPDATE_CHECK_INTERVAL");
    const auto offerOff = qScopeGuard([&] { QProcess::execute(offerScript, {m_state, QStringLiteral("none")}); });
    QWebEngineView *lesson = openLesson(*m_window);
    QVERIFY(lesson);
    const auto inLesson = [lesson] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == lesson || lesson->isAncestorOf(focus));
    };
    QTRY_VERIFY(inLesson());
    auto *notice = child<QPushButton>("updateNotice");
    QVERIFY(notice);
    QVERIFY(!notice->isVisible());

    const QString waits = QStringLiteral("update: the offer waits until the lesson ends");
    const int waitsBefore = LogCapture::count(waits);
    QCOMPARE(QProcess::execute(offerScript, {m_state, type}), 0);
    UpdateWidget *dialog = nullptr;
    const auto onScreen = [&dialog] {
        return dialog && dialog->isVisible() && dialog->windowHandle() && dialog->windowHandle()->isVisible();
    };
    if (type == QLatin1String("force")) {
        QTRY_VERIFY_WITH_TIMEOUT((dialog = child<UpdateWidget>("UpdateWidget")) && onScreen(), 10000);
        QTRY_COMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(dialog));
        QVERIFY(!notice->isVisible());
        QCOMPARE(LogCapture::count(waits), waitsBefore);
        return;
    }
    // "silence" downloads unseen first; its hand-over is what would show.
    QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(waits), waitsBefore + 1, type == QLatin1String("tip") ? 10000 : 30000);
    dialog = child<UpdateWidget>("UpdateWidget");
    QVERIFY(dialog);
    QVERIFY(notice->isVisible());
    QVERIFY(!onScreen());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The lesson keeps the keys and the clicks.
    QTest::qWait(500);
    QVERIFY(inLesson());
    QVERIFY(m_window->isActiveWindow());
    // Later checks find the same offer: no second dialog, no second notice.
    QTest::qWait(3000);
    QCOMPARE(m_window->findChildren<UpdateWidget *>().size(), 1);
    QCOMPARE(LogCapture::count(waits), waitsBefore + 1);

    if (until == QLatin1String("click")) {
        // The student's click, through the X server.
        const QPoint at = notice->mapToGlobal(notice->rect().center());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                               QString::number(at.y()), QStringLiteral("click"),
                                                               QStringLiteral("1")}), 0);
    } else {
        m_window->onCloseTabClicked();
    }
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(), 5000);
    QTRY_COMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(dialog));
    QTRY_VERIFY(!notice->isVisible());
    // Over the window it belongs to, where the student looks: as the X
    // server has it, not only as the toolkit believes.
    QProcess where;
    where.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                            QString::number(dialog->winId())});
    QVERIFY(where.waitForFinished(5000));
    const QString shell = QString::fromLatin1(where.readAllStandardOutput());
    const QRegularExpressionMatch x = QRegularExpression(QStringLiteral("X=(-?\\d+)")).match(shell);
    const QRegularExpressionMatch y = QRegularExpression(QStringLiteral("Y=(-?\\d+)")).match(shell);
    QVERIFY2(x.hasMatch() && y.hasMatch(), qPrintable(shell));
    const QPoint centre = QPoint(x.captured(1).toInt(), y.captured(1).toInt()) + dialog->rect().center();
    QVERIFY2(m_window->frameGeometry().adjusted(100, 100, -100, -100).contains(centre), qPrintable(shell));
}

void TestMainWindow::openWindow(const QString &devEnvOn, bool activateAtOnce)
{
    AppOption().setValue(QStringLiteral("dev_en_on"), devEnvOn);
    // Every test starts from the default place: a window an earlier test
    // maximised would otherwise come back maximised.
    const QString state = WindowPlacement::stateFilePath();
    QVERIFY(state.isEmpty() || !QFileInfo::exists(state) || QFile::remove(state));
    m_window = std::make_unique<MainWindow>(nullptr);
    m_window->show();
    if (activateAtOnce) {
        // As a desktop does when the window maps: before the pages exist.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(m_window->studyCenterPage() != nullptr);
}

QString TestMainWindow::waitForReport(const QString &site, const QStringList &needles)
{
    return DemoService::waitForLogLine(m_state, site, QStringList{QStringLiteral("/live/api/report?")} + needles, 20000);
}

int TestMainWindow::countLines(const QString &site, const QStringList &needles) const
{
    return int(DemoService::logLines(m_state, site, needles).size());
}

QString TestMainWindow::foreignLog() const
{
    QFile log(m_foreign.prefixPath() + QStringLiteral("/logs/access.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).mid(m_foreignLogStart) : QString();
}

// The page in the view goes to the hostile page, as a service page that
// follows a link would; returns once that page has reported what it got.
void TestMainWindow::attackFrom(QWebEngineView *view, const QString &url)
{
    const QString withheld = QStringLiteral("cpp withheld from origin: \"%1\"").arg(m_foreign.origin());
    const int withheldBefore = LogCapture::count(withheld);
    const int doneBefore = foreignLog().count(QLatin1String("done=1"));
    js(view, QStringLiteral("location.href = '%1'").arg(url));
    QTRY_VERIFY_WITH_TIMEOUT(foreignLog().count(QLatin1String("done=1")) > doneBefore, 20000);
    QCOMPARE(js(view, QStringLiteral("document.documentElement.dataset.seen")).toString(),
             QStringLiteral("{\"objects\":[],\"values\":[],\"signals\":[]}"));
    QVERIFY2(!foreignLog().contains(QLatin1String("got=")), qPrintable(foreignLog()));
    // One line names the origin that was refused.
    QCOMPARE(LogCapture::count(withheld), withheldBefore + 1);
}

// The prompt a lesson request raises while another lesson is open.
LessonSwitchWidget *TestMainWindow::switchPrompt()
{
    LessonSwitchWidget *prompt = nullptr;
    const bool asked = QTest::qWaitFor([&] {
        prompt = qobject_cast<LessonSwitchWidget *>(QApplication::activeModalWidget());
        return prompt != nullptr;
    }, 10000);
    return asked ? prompt : nullptr;
}

// A real click on one of a prompt's buttons.
void TestMainWindow::answer(QDialog *prompt, const QString &button)
{
    const QList<ClickLabel *> labels = prompt->findChildren<ClickLabel *>();
    for (ClickLabel *label : labels) {
        if (label->text() == button) {
            QTest::mouseClick(label, Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + button));
}

void TestMainWindow::startsOnTheLoginPage_data()
{
    QTest::addColumn<QString>("devEnvOn");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("otherSite");
    QTest::newRow("default is production") << QStringLiteral("0") << QStringLiteral("web") << QStringLiteral("web-test");
    QTest::newRow("dev_en_on 1 is test") << QStringLiteral("1") << QStringLiteral("web-test") << QStringLiteral("web");
    QTest::newRow("anything else is production") << QStringLiteral("yes") << QStringLiteral("web") << QStringLiteral("web-test");
}

void TestMainWindow::startsOnTheLoginPage()
{
    QFETCH(QString, devEnvOn);
    QFETCH(QString, site);
    QFETCH(QString, otherSite);
    const QString env = site == QLatin1String("web") ? QStringLiteral("production") : QStringLiteral("test");
    // The page itself reports the route it shows and that "cpp" answered.
    const QStringList report = {QStringLiteral("/live/api/report?page=index"),
                                QStringLiteral("route=%23%2Flogin%3Frole%3Dstudent"),
                                QStringLiteral("env=") + env, QStringLiteral("bridge=1")};
    const QStringList pageLoad = {QStringLiteral("\"GET /live/ ")};
    const int reportsBefore = countLines(site, report);
    const int loadsBefore = countLines(site, pageLoad);
    const int otherLoadsBefore = countLines(otherSite, pageLoad);

    openWindow(devEnvOn);
    auto *stack = child<QStackedWidget>("stackedWidget");
    QVERIFY(stack);
    QCOMPARE(stack->count(), 2);
    QCOMPARE(stack->currentWidget(), m_window->studyCenterPage());
    QVERIFY(!m_window->liveTabButton()->isVisible());
    QVERIFY(!child<MToolButton>("menuBtn")->isVisible());
    QVERIFY(m_window->studyTabButton()->isVisible());
    QVERIFY(m_window->liveRoomPage()->view() == nullptr);

    QTRY_COMPARE_WITH_TIMEOUT(countLines(site, report), reportsBefore + 1, 20000);
    QCOMPARE(countLines(site, pageLoad), loadsBefore + 1);
    QCOMPARE(countLines(otherSite, pageLoad), otherLoadsBefore);
}

void TestMainWindow::lessonsOpenInTheLiveRoom()
{
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    signIn(study);
    Page_LiveRoom *liveRoom = m_window->liveRoomPage();
    auto *stack = child<QStackedWidget>("stackedWidget");

    js(study, QStringLiteral("document.getElementById('live-math-101').click()"));
    QTRY_VERIFY(liveRoom->view() != nullptr);
    QCOMPARE(stack->currentWidget(), liveRoom);
    QVERIFY(m_window->liveTabButton()->isVisible());
    QPointer<QWebEngineView> lesson = liveRoom->view();
    QVERIFY(!waitForReport(QStringLiteral("web"), {QStringLiteral("page=room"), QStringLiteral("lesson=math-101"),
                                                   QStringLiteral("bridge=1"), QStringLiteral("localStorage=off")}).isEmpty());
    const QUrl lessonUrl = lesson->url();
    QCOMPARE(lessonUrl.path(), QStringLiteral("/live/room.html"));

    // The same lesson again: back to the live room, nothing asked.
    m_window->onStudyBtnClicked();
    js(study, QStringLiteral("document.getElementById('live-math-101').click()"));
    QTRY_COMPARE(stack->currentWidget(), liveRoom);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(liveRoom->view(), lesson.data());

    // Another lesson, or a replay, while one is open: the student is asked,
    // and a cancel (click or Escape) keeps the first one where the student was.
    struct Ask { const char *button; const char *message; };
    const QList<QPair<const char *, Ask>> asks = {
        {"live-eng-204", {"取消", "离开当前课程，进入新的直播吗？"}},
        {"vod-math-100", {"Escape", "离开当前课程，观看新的回放吗？"}},
    };
    for (const auto &ask : asks) {
        m_window->onStudyBtnClicked();
        js(study, QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(ask.first)));
        QPointer<LessonSwitchWidget> prompt = switchPrompt();
        QVERIFY(prompt);
        QCOMPARE(prompt->accessibleDescription(), QString::fromUtf8(ask.second.message));
        QCOMPARE(prompt->windowTitle(), QStringLiteral("切换课程"));
        // A second request while the student decides is not stacked on it.
        js(study, QStringLiteral("document.getElementById('live-sci-007').click()"));
        QTRY_VERIFY(LogCapture::count(QStringLiteral("lesson switch: a prompt is open, request dropped:")) > 0);
        QCOMPARE(QApplication::activeModalWidget(), prompt.data());
        if (QLatin1String(ask.second.button) == QLatin1String("Escape"))
            QTest::keyClick(prompt, Qt::Key_Escape);
        else
            answer(prompt, QString::fromUtf8(ask.second.button));
        QTRY_VERIFY(prompt.isNull());
        QCOMPARE(stack->currentWidget(), m_window->studyCenterPage());
        QCOMPARE(liveRoom->view(), lesson.data());
        QCOMPARE(lesson->url(), lessonUrl);
    }
    QCOMPARE(countLines(QStringLiteral("web"), {QStringLiteral("page=room"), QStringLiteral("lesson=eng-204")}), 0);

    // Confirmed: the new lesson replaces the old one in a fresh view.
    js(study, QStringLiteral("document.getElementById('live-eng-204').click()"));
    QPointer<LessonSwitchWidget> prompt = switchPrompt();
    QVERIFY(prompt);
    answer(prompt, QStringLiteral("确定"));
    QTRY_VERIFY(prompt.isNull());
    QCOMPARE(stack->currentWidget(), liveRoom);
    QVERIFY(m_window->liveTabButton()->isVisible());
    QTRY_VERIFY(lesson.isNull());
    lesson = liveRoom->view();
    QVERIFY(lesson);
    QVERIFY(!waitForReport(QStringLiteral("web"), {QStringLiteral("page=room"), QStringLiteral("lesson=eng-204"),
                                                   QStringLiteral("bridge=1"), QStringLiteral("localStorage=off")}).isEmpty());

    // Closing the tab ends the lesson; a replay then gets a fresh view, still
    // without local storage.
    m_window->onCloseTabClicked();
    QCOMPARE(stack->currentWidget(), m_window->studyCenterPage());
    QVERIFY(!m_window->liveTabButton()->isVisible());
    QVERIFY(liveRoom->view() == nullptr);
    QTRY_VERIFY(lesson.isNull());
    m_window->onCloseTabClicked(); // nothing open: nothing happens

    js(study, QStringLiteral("document.getElementById('vod-math-100').click()"));
    QTRY_VERIFY(liveRoom->view() != nullptr);
    QVERIFY(m_window->liveTabButton()->isVisible());
    QVERIFY(!waitForReport(QStringLiteral("web"), {QStringLiteral("page=replay"), QStringLiteral("replay=math-100"),
                                                   QStringLiteral("localStorage=off")}).isEmpty());
    QCOMPARE(liveRoom->view()->url().path(), QStringLiteral("/live/replay.html"));
    // The study centre keeps its local storage.
    QCOMPARE(js(study, QStringLiteral("zelLocalStorageWorks()")).toBool(), true);
}

void TestMainWindow::liveInfoReachesTheNextPage()
{
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    signIn(study);
    // The study page leaves the lesson's info with the client; the lesson page,
    // whose channel connects afterwards, reads it from the same object.
    js(study, QStringLiteral("document.getElementById('live-sci-007').click()"));
    QWebEngineView *lesson = waitForLiveRoom(*m_window);
    QVERIFY(lesson);
    waitForBridge(lesson);
    const QString info = js(lesson, QStringLiteral("document.body.dataset.info")).toString();
    QCOMPARE(info, WebChannelObj::instance()->getLiveInfo());
    QVERIFY2(info.contains(QLatin1String("\"lesson\":\"sci-007\"")) && info.contains(QLatin1String("alice")),
             qPrintable(info));

    // Set from the lesson page, read back natively and by the study page.
    js(lesson, QStringLiteral("cpp.m_vodInfo = 'from the lesson page'"));
    QTRY_COMPARE(WebChannelObj::instance()->getVodInfo(), QStringLiteral("from the lesson page"));
    // A page connected before keeps the value it saw when it connected.
    QVERIFY(js(study, QStringLiteral("cpp.m_vodInfo")).toString() != QLatin1String("from the lesson page"));
    // A lesson started from the live-room page takes the same path: the
    // student is asked, and the open one stays on a cancel.
    js(lesson, QStringLiteral("cpp.startLive(location.origin + '/live/room.html?lesson=other')"));
    QPointer<LessonSwitchWidget> prompt = switchPrompt();
    QVERIFY(prompt);
    answer(prompt, QStringLiteral("取消"));
    QTRY_VERIFY(prompt.isNull());
    QCOMPARE(m_window->liveRoomPage()->view(), lesson);
    QVERIFY(lesson->url().query().contains(QLatin1String("sci-007")));
}

void TestMainWindow::openUrlHandsOnlyWebLinksToTheDesktop_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("handedOn");
    // What the desktop gets, when it is not the link itself.
    QTest::addColumn<QString>("handedAs");
    QTest::newRow("user and password left out") << QStringLiteral("https://ann:pa55@help.zel.example/faq") << true
                                                << QStringLiteral("https://help.zel.example/faq");
    QTest::newRow("a user in front of the host") << QStringLiteral("https://help.zel.example@evil.example/x") << true
                                                 << QStringLiteral("https://evil.example/x");
    const QString base = QStringLiteral("https://help.zel.example/?q=");
    const int bound = WebChannelObj::maxDesktopLinkLength;
    QTest::newRow("8 KiB") << base + QString(bound - base.size(), QLatin1Char('a')) << true << QString();
    QTest::newRow("8 KiB and a character") << base + QString(bound + 1 - base.size(), QLatin1Char('a')) << false << QString();
    QTest::newRow("8 KiB once encoded") << base + QString(3000, QChar(0x4e2d)) << false << QString();
    QTest::newRow("https") << QStringLiteral("https://help.zel.example/faq?x=1") << true << QString();
    QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9/help") << true << QString();
    QTest::newRow("mailto") << QStringLiteral("mailto:help@zel.example") << true << QString();
    QTest::newRow("mailto, message fields") << QStringLiteral(
        "mailto:help@zel.example,desk@zel.example?Subject=%E8%AF%BE%E7%A8%8B&BODY=a%20b&cc=c@zel.example&bcc=") << true << QString();
    QTest::newRow("mailto, addresses in fields only") << QStringLiteral("mailto:?to=help@zel.example") << true << QString();
    QTest::newRow("mailto, attachment") << QStringLiteral("mailto:x?attach=/etc/passwd") << false << QString();
    QTest::newRow("mailto, attachment in capitals") << QStringLiteral("mailto:help@zel.example?Attach=/etc/passwd") << false << QString();
    QTest::newRow("mailto, attachment encoded") << QStringLiteral("mailto:help@zel.example?%61ttach=/etc/passwd") << false << QString();
    QTest::newRow("mailto, other field") << QStringLiteral("mailto:help@zel.example?subject=a&in-reply-to=x") << false << QString();
    QTest::newRow("mailto, field hidden in the path") << QStringLiteral("mailto:help@zel.example%3Fattach=/etc/passwd") << false << QString();
    QTest::newRow("mailto, field hidden in to") << QStringLiteral("mailto:?to=help@zel.example%3Fattach%3D/etc/passwd") << false << QString();
    QTest::newRow("mailto, named address") << QStringLiteral("mailto:%22Help%22%20%3Chelp@zel.example%3E") << false << QString();
    QTest::newRow("mailto, host") << QStringLiteral("mailto://zel.example/x") << false << QString();
    QTest::newRow("http without host") << QStringLiteral("http:/etc/passwd") << false << QString();
    QTest::newRow("https without slashes") << QStringLiteral("https:evil.example") << false << QString();
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false << QString();
    QTest::newRow("smb") << QStringLiteral("smb://host/share/setup.exe") << false << QString();
    QTest::newRow("custom launcher") << QStringLiteral("zel-launch://run?cmd=calc") << false << QString();
    QTest::newRow("no scheme") << QStringLiteral("/etc/passwd") << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
}

// A desktop with no browser at all: the help centre's link is not claimed
// as opened; the strip under the pages says so and offers to copy it.
void TestMainWindow::helpLinkWithoutABrowser()
{
    for (const char *known : {"x-www-browser", "firefox", "chromium", "www-browser", "lynx", "w3m"}) {
        if (!QStandardPaths::findExecutable(QLatin1String(known)).isEmpty())
            QSKIP("a browser is installed on this machine");
    }
    QTemporaryDir desktop;
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qunsetenv("BROWSER");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(desktop.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(desktop.path()));
    const auto restore = qScopeGuard([&] {
        qputenv("BROWSER", "/bin/true");
        savedDirs.isEmpty() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", savedDirs);
        savedHome.isEmpty() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", savedHome);
    });
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    waitForBridge(study);
    m_sink.urls.clear();
    js(study, QStringLiteral("document.getElementById('help').click()"));
    QTRY_COMPARE(LogCapture::count(QStringLiteral("openUrl(): no program of this desktop opens")), 1);
    QVERIFY(m_sink.urls.isEmpty());

    auto *strip = m_window->findChild<DownloadStrip *>();
    QTRY_VERIFY(strip && strip->isVisible());
    auto *row = strip->findChild<DownloadRow *>();
    QVERIFY(row);
    const QString help = m_webOrigin + QStringLiteral("/live/help.html");
    QVERIFY2(row->findChild<QLabel *>(QStringLiteral("downloadStatus"))->text().endsWith(help),
             qPrintable(row->findChild<QLabel *>(QStringLiteral("downloadStatus"))->text()));
    QTest::mouseClick(row->findChild<QPushButton *>(QStringLiteral("linkCopy")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), help);
    QTest::mouseClick(row->findChild<QPushButton *>(QStringLiteral("downloadClose")), Qt::LeftButton);
    QTRY_VERIFY(!strip->isVisible());
}

void TestMainWindow::openUrlHandsOnlyWebLinksToTheDesktop()
{
    QFETCH(QString, link);
    QFETCH(bool, handedOn);
    QFETCH(QString, handedAs);
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    waitForBridge(study);
    m_sink.urls.clear();

    // Calls arrive in order: once the marker is through, the link was decided.
    const QString refused = QStringLiteral("openUrl() refused, ");
    const int refusedBefore = LogCapture::count(refused);
    const QUrl marker(QStringLiteral("https://marker.zel.example/"));
    js(study, QStringLiteral("cpp.openUrl(%1); cpp.openUrl('%2');")
                  .arg(link.isNull() ? QStringLiteral("''") : QLatin1Char('\'') + link + QLatin1Char('\''),
                       marker.toString()));
    QTRY_VERIFY(m_sink.urls.contains(marker));
    QCOMPARE(m_sink.urls.size(), handedOn ? 2 : 1);
    if (handedOn)
        QCOMPARE(m_sink.urls.first(), QUrl(handedAs.isNull() ? link : handedAs, QUrl::TolerantMode));
    QCOMPARE(LogCapture::count(refused), refusedBefore + (handedOn ? 0 : 1));

    // The client stays as it was.
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget(), m_window->studyCenterPage());
    QVERIFY(!m_window->liveTabButton()->isVisible());
    QVERIFY(m_window->liveRoomPage()->view() == nullptr);
}

void TestMainWindow::foreignPageGetsNothing()
{
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    waitForBridge(study);
    WebChannelObj *bridge = WebChannelObj::instance();
    bridge->setLiveInfo(QStringLiteral("service-live"));
    bridge->setVodInfo(QStringLiteral("service-vod"));
    m_sink.urls.clear();

    // A link to another origin that never commits (a download, a 204) leaves
    // the service page in place, and its bridge still answers.
    js(study, QStringLiteral("location.href = '%1'").arg(m_foreign.url(QStringLiteral("/nothing"))));
    QTRY_VERIFY(foreignLog().contains(QLatin1String("GET /nothing")));
    QTest::qWait(300);
    js(study, QStringLiteral("cpp.setVodInfo('still the service')"));
    QTRY_COMPARE(bridge->getVodInfo(), QStringLiteral("still the service"));
    bridge->setVodInfo(QStringLiteral("service-vod"));

    // The service page follows a link to another origin.
    const QString foreignUrl = m_foreign.url(QStringLiteral("/foreign.html"));
    attackFrom(study, foreignUrl);

    // From there it sends the view back to the service, to an answer that
    // never commits, so that it would stay with whatever it was handed.
    js(study, QStringLiteral("bounce('%1')").arg(m_webOrigin + QStringLiteral("/live/api/report?page=bounce")));
    QVERIFY(!waitForReport(QStringLiteral("web"), {QStringLiteral("page=bounce")}).isEmpty());
    QTest::qWait(2500);

    // And to the service's own page, which gets its bridge again.
    js(study, QStringLiteral("location.href = '%1'").arg(foreignUrl));
    QTRY_VERIFY_WITH_TIMEOUT(js(study, QStringLiteral("document.documentElement.dataset.seen || ''")).toString()
                                 .startsWith(QLatin1Char('{')), 20000);
    const QStringList serviceReport = {QStringLiteral("page=index"), QStringLiteral("bridge=1")};
    const int reports = countLines(QStringLiteral("web"), serviceReport);
    js(study, QStringLiteral("bounce('%1')").arg(loginPageUrl));
    QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), serviceReport), reports + 1, 20000);
    waitForBridge(study);
    QTest::qWait(2500);

    // Nothing of the foreign page ever reached the bridge.
    QVERIFY2(!foreignLog().contains(QLatin1String("got=")), qPrintable(foreignLog()));
    QCOMPARE(bridge->getLiveInfo(), QStringLiteral("service-live"));
    QCOMPARE(bridge->getVodInfo(), QStringLiteral("service-vod"));
    QVERIFY(m_sink.urls.isEmpty());
    QVERIFY(m_window->liveRoomPage()->view() == nullptr);
    QVERIFY(!m_window->liveTabButton()->isVisible());
    QVERIFY(!foreignLog().contains(QLatin1String("/lesson.html")));
}

void TestMainWindow::foreignFramesNeverLoad_data()
{
    // Where the frame is, whether its origin is of the trusted page's site
    // (another port on the same host) or of another one (another host name
    // for the same server), and the script in the trusted page that makes
    // it; FRAME stands for the frame's address, HOP for the lesson host.
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("sameSite");
    QTest::addColumn<QString>("script");
    const QString iframe = QStringLiteral(
        "var f = document.createElement('iframe'); f.src = 'FRAME'; document.body.appendChild(f);");
    QTest::newRow("study: same-site iframe") << QStringLiteral("study") << true << iframe;
    QTest::newRow("study: cross-site iframe") << QStringLiteral("study") << false << iframe;
    QTest::newRow("study: object element") << QStringLiteral("study") << true << QStringLiteral(
        "var o = document.createElement('object'); o.type = 'text/html'; o.data = 'FRAME';"
        "document.body.appendChild(o);");
    QTest::newRow("study: srcdoc frame that navigates itself") << QStringLiteral("study") << false << QStringLiteral(
        "var f = document.createElement('iframe'); f.srcdoc = '<script>location.href = \"FRAME\"<\\/script>';"
        "document.body.appendChild(f);");
    QTest::newRow("study: trusted frame sent on") << QStringLiteral("study") << true << QStringLiteral(
        "var f = document.createElement('iframe');"
        "f.onload = function () { if (!f.sent) { f.sent = true; f.contentWindow.location.href = 'FRAME'; } };"
        "f.src = location.origin + '/live/api/env'; document.body.appendChild(f);");
    QTest::newRow("live room: cross-site iframe") << QStringLiteral("live") << false << iframe;
    QTest::newRow("live room: redirect from the lesson host") << QStringLiteral("live") << true << QStringLiteral(
        "var f = document.createElement('iframe'); f.src = 'HOP/hop?to=FRAME'; document.body.appendChild(f);");
}

void TestMainWindow::foreignFramesNeverLoad()
{
    QFETCH(QString, where);
    QFETCH(bool, sameSite);
    QFETCH(QString, script);
    const QString row = QString::fromLatin1(QTest::currentDataTag())
                            .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
    const QString frameOrigin = sameSite ? m_foreign.origin()
                                         : QStringLiteral("http://localhost:%1").arg(m_foreign.port());
    script.replace(QLatin1String("FRAME"), frameOrigin + QStringLiteral("/frame.html?row=") + row);
    script.replace(QLatin1String("HOP"), m_lessonHost.origin());

    openWindow();
    QWebEngineView *view = m_window->studyCenterPage()->view();
    waitForBridge(view);
    WebChannelObj *bridge = WebChannelObj::instance();
    if (where == QLatin1String("live")) {
        js(view, QStringLiteral("cpp.startLive('%1')").arg(m_lessonHost.url(QStringLiteral("/lesson.html"))));
        view = waitForLiveRoom(*m_window);
        QVERIFY(view);
        waitForBridge(view);
    }
    bridge->setLiveInfo(QStringLiteral("service-live"));
    m_sink.urls.clear();
    const QString refused = QStringLiteral("cpp: subframe refused, origin: \"%1\"").arg(frameOrigin);
    const int refusedBefore = LogCapture::count(refused);

    // The trusted page embeds the frame: one line names it, and it goes no
    // further.
    js(view, script);
    QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(refused), refusedBefore + 1, 20000);

    // The page's own frames still load and work: one from a trusted origin,
    // whose script reports to the service, and one it writes itself, which
    // reaches the bridge through the page.
    js(view, QStringLiteral("var t = document.createElement('iframe'); t.src = '%1/live/room.html?lesson=framed-%2';"
                            "document.body.appendChild(t);"
                            "var s = document.createElement('iframe');"
                            "s.srcdoc = '<script>parent.cpp.setVodInfo(\"srcdoc-%2\")<\\/script>';"
                            "document.body.appendChild(s);")
                 .arg(m_webOrigin, row));
    QVERIFY(!waitForReport(QStringLiteral("web"), {QStringLiteral("page=room"), QStringLiteral("lesson=framed-") + row}).isEmpty());
    QTRY_COMPARE(bridge->getVodInfo(), QStringLiteral("srcdoc-") + row);
    QTest::qWait(1000);

    // The frame's document was never served: its script never ran, and
    // nothing reached the bridge or the desktop.
    QVERIFY2(!foreignLog().contains(QStringLiteral("row=") + row), qPrintable(foreignLog()));
    QVERIFY2(!foreignLog().contains(QStringLiteral("frame=") + row), qPrintable(foreignLog()));
    QCOMPARE(LogCapture::count(refused), refusedBefore + 1);
    QCOMPARE(bridge->getLiveInfo(), QStringLiteral("service-live"));
    QVERIFY(m_sink.urls.isEmpty());
    if (where == QLatin1String("live"))
        QCOMPARE(m_window->liveRoomPage()->view(), view);
    else
        QVERIFY(m_window->liveRoomPage()->view() == nullptr);
}

void TestMainWindow::crashedPageComesBack()
{
    // The service page reports once its script has reached "cpp".
    const QStringList bridgeReport = {QStringLiteral("page=index"), QStringLiteral("bridge=1")};
    int reports = countLines(QStringLiteral("web"), bridgeReport);
    openWindow();
    QWebEngineView *view = m_window->studyCenterPage()->view();
    QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), bridgeReport), reports + 1, 20000);
    ++reports;
    auto *errorPage = view->findChild<QWidget *>(QStringLiteral("ErrorPage"));
    QVERIFY(errorPage && !errorPage->isVisible());
    const QString reopened = QStringLiteral("cpp: page's renderer ended, reopening \"%1\"").arg(m_webOrigin);
    const QString gaveUp = QStringLiteral("cpp: page's renderer ended again, showing the error page");
    const int reopenedBefore = LogCapture::count(reopened);
    const int gaveUpBefore = LogCapture::count(gaveUp);

    // Three times a minute the page comes back with its bridge, in a fresh
    // renderer.
    for (int round = 1; round <= 3; ++round) {
        killRenderer(view);
        QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), bridgeReport), reports + 1, 5000);
        ++reports;
        QCOMPARE(LogCapture::count(reopened), reopenedBefore + round);
        QVERIFY(!errorPage->isVisible());
        js(view, QStringLiteral("cpp.setVodInfo('back %1')").arg(round));
        QTRY_COMPARE(WebChannelObj::instance()->getVodInfo(), QStringLiteral("back %1").arg(round));
    }

    // The fourth time the client's own page shows, and nothing is reloaded.
    killRenderer(view);
    QTRY_VERIFY(errorPage->isVisible());
    QCOMPARE(LogCapture::count(gaveUp), gaveUpBefore + 1);
    QCOMPARE(LogCapture::count(reopened), reopenedBefore + 3);
    QCOMPARE(errorPage->geometry(), view->rect());
    auto *retry = errorPage->findChild<QPushButton *>(QStringLiteral("retryBtn"));
    QVERIFY(retry && retry->isVisible());
    QCOMPARE(retry->text(), QStringLiteral("重新加载"));
    // Drawn over the view, not the black of a dead page.
    const QImage shown = view->grab().toImage();
    QCOMPARE(QColor(shown.pixel(5, 5)).name(), QStringLiteral("#f5f7fa"));
    QTest::qWait(1000);
    QCOMPARE(countLines(QStringLiteral("web"), bridgeReport), reports);

    // Its button opens the page again, with the bridge.
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(!errorPage->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), bridgeReport), reports + 1, 20000);
    QCOMPARE(LogCapture::count(QStringLiteral("cpp: retry from the error page, reopening")), 1);
    js(view, QStringLiteral("cpp.setVodInfo('after retry')"));
    QTRY_COMPARE(WebChannelObj::instance()->getVodInfo(), QStringLiteral("after retry"));

    // Still within the minute: the next end shows the error page at once,
    // and F5 there is its button's retry.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    reports = countLines(QStringLiteral("web"), bridgeReport);
    killRenderer(view);
    QTRY_VERIFY(errorPage->isVisible());
    QTest::keyClick(m_window->windowHandle(), Qt::Key_F5);
    QVERIFY(!errorPage->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), bridgeReport), reports + 1, 20000);
    QCOMPARE(LogCapture::count(QStringLiteral("cpp: retry from the error page, reopening")), 2);
}

void TestMainWindow::lessonHostGetsTheBridgeInTheLiveRoomOnly()
{
    const QString lessonHost = qEnvironmentVariable("ZEL_API_ORIGIN");
    QVERIFY(!lessonHost.isEmpty());
    const QString hostedLesson = lessonHost + QStringLiteral("/live/room.html?lesson=hosted");
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    waitForBridge(study);

    // The study centre does not trust the lesson host by itself.
    js(study, QStringLiteral("location.href = '%1'").arg(lessonHost + QStringLiteral("/live/room.html?lesson=in-study")));
    QVERIFY(!waitForReport(QStringLiteral("api"), {QStringLiteral("lesson=in-study")}).isEmpty());
    QCOMPARE(countLines(QStringLiteral("api"), {QStringLiteral("lesson=in-study"), QStringLiteral("bridge=1")}), 0);
    js(study, QStringLiteral("location.href = '%1'").arg(loginPageUrl));
    waitForBridge(study);

    // A service page vouches for it: in the live room it gets the bridge.
    WebChannelObj::instance()->setLiveInfo(QStringLiteral("hosted-info"));
    js(study, QStringLiteral("cpp.startLive('%1')").arg(hostedLesson));
    QWebEngineView *lesson = waitForLiveRoom(*m_window);
    QVERIFY(lesson);
    QVERIFY(!waitForReport(QStringLiteral("api"), {QStringLiteral("lesson=hosted"), QStringLiteral("bridge=1"),
                                                   QStringLiteral("info=hosted-info")}).isEmpty());

    // Where the lesson page goes from there gets nothing.
    attackFrom(lesson, m_foreign.url(QStringLiteral("/foreign.html")));
    QCOMPARE(WebChannelObj::instance()->getLiveInfo(), QStringLiteral("hosted-info"));
    QCOMPARE(m_window->liveRoomPage()->view(), lesson);
    QVERIFY(!foreignLog().contains(QLatin1String("/lesson.html")));
}

void TestMainWindow::lessonUrlsAreWebLinks_data()
{
    // A script expression in the service page that gives the URL; FOREIGN
    // stands for the other origin, which must see no request.
    QTest::addColumn<QString>("expression");
    QTest::newRow("file") << QStringLiteral("'file:///etc/hostname'");
    QTest::newRow("javascript") << QStringLiteral("\"javascript:fetch('FOREIGN/lesson.html?via=javascript')\"");
    QTest::newRow("javascript in capitals") << QStringLiteral("\"JavaScript:fetch('FOREIGN/lesson.html?via=js2')\"");
    QTest::newRow("data") << QStringLiteral("\"data:text/html,<script>fetch('FOREIGN/lesson.html?via=data')</script>\"");
    QTest::newRow("blob") << QStringLiteral("URL.createObjectURL(new Blob([\"<script>fetch('FOREIGN/lesson.html?via=blob')</script>\"], {type: 'text/html'}))");
    QTest::newRow("custom scheme") << QStringLiteral("'zel-launch://run?cmd=calc'");
    QTest::newRow("view-source") << QStringLiteral("'view-source:FOREIGN/lesson.html?via=view-source'");
    QTest::newRow("no scheme") << QStringLiteral("'//' + 'FOREIGN'.split('//')[1] + '/lesson.html?via=relative'");
    QTest::newRow("no host") << QStringLiteral("'http:///lesson.html'");
    QTest::newRow("invalid") << QStringLiteral("'http://[::1/lesson.html'");
    QTest::newRow("empty") << QStringLiteral("''");
}

void TestMainWindow::lessonUrlsAreWebLinks()
{
    QFETCH(QString, expression);
    expression.replace(QLatin1String("FOREIGN"), m_foreign.origin());
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    waitForBridge(study);
    auto *stack = child<QStackedWidget>("stackedWidget");
    const int refused = LogCapture::count(QStringLiteral("startLive() refused, not an http(s) URL:"))
        + LogCapture::count(QStringLiteral("startVod() refused, not an http(s) URL:"));

    // Calls arrive in order: once the marker is through, both were decided.
    const QString marker = QStringLiteral("decided-") + QLatin1String(QTest::currentDataTag());
    js(study, QStringLiteral("var u = %1; cpp.startLive(u); cpp.startVod(u); cpp.setVodInfo('%2');").arg(expression, marker));
    QTRY_COMPARE(WebChannelObj::instance()->getVodInfo(), marker);
    QTest::qWait(500);
    // The live room stays as it is; nothing was loaded, nothing ran.
    QCOMPARE(stack->currentWidget(), m_window->studyCenterPage());
    QVERIFY(!m_window->liveTabButton()->isVisible());
    QVERIFY(m_window->liveRoomPage()->view() == nullptr);
    QVERIFY2(!foreignLog().contains(QLatin1String("/lesson.html")), qPrintable(foreignLog()));
    QCOMPARE(LogCapture::count(QStringLiteral("startLive() refused, not an http(s) URL:"))
                 + LogCapture::count(QStringLiteral("startVod() refused, not an http(s) URL:")),
             refused + 2);
}

void TestMainWindow::maximiseToggle()
{
    // A window manager, as on a desktop: it maximises to the work area and
    // would let a client move or resize itself out of that state.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "needs xdotool");
    WindowManager windowManager;
    QVERIFY2(windowManager.start(), "needs openbox");

    openWindow();
    auto *layout = m_window->findChild<QLayout *>(QStringLiteral("verticalLayout"));
    auto *maxBtn = child<MToolButton>("maxBtn");
    auto *titleBar = child<QWidget>("titleBar");
    QVERIFY(layout && maxBtn && titleBar);
    QCOMPARE(buttonFace(maxBtn), faceColour(QStringLiteral("icon_max")));

    // Real presses and moves through the X server, as a hand on the mouse.
    const auto drag = [](const QPoint &from, const QPoint &by) {
        const QPoint half = from + by / 2;
        const QPoint to = from + by;
        const int status = QProcess::execute(QStringLiteral("xdotool"), {
            QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
            QStringLiteral("mousedown"), QStringLiteral("1"),
            QStringLiteral("mousemove"), QString::number(half.x()), QString::number(half.y()),
            QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
            QStringLiteral("mouseup"), QStringLiteral("1")});
        QTest::qWait(500);
        return status == 0;
    };
    const auto titleBarPoint = [&] { return titleBar->mapToGlobal(QPoint(600, 20)); };
    // The top edge above the title bar: maximised, the content covers the
    // other edges, so this is where a resize could still start.
    const auto topEdge = [&] {
        const QRect frame = m_window->frameGeometry();
        return QPoint(frame.left() + 600, frame.top());
    };
    // Dragging moves and the edge resizes: both on, or both off.
    const auto checkDragging = [&](bool on) {
        const QRect before = m_window->frameGeometry();
        QVERIFY(drag(titleBarPoint(), QPoint(50, 40)));
        if (on)
            QTRY_COMPARE(m_window->frameGeometry(), before.translated(50, 40));
        else
            QCOMPARE(m_window->frameGeometry(), before);
        const QRect moved = m_window->frameGeometry();
        QVERIFY(drag(topEdge(), on ? QPoint(0, -30) : QPoint(0, 80)));
        if (on)
            QTRY_COMPARE(m_window->frameGeometry(), moved.adjusted(0, -30, 0, 0));
        else
            QCOMPARE(m_window->frameGeometry(), moved);
    };
    // Wholly on the screen, so that every edge can be grabbed.
    m_window->setGeometry(100, 50, 900, 650);
    QTRY_COMPARE(m_window->frameGeometry(), QRect(100, 50, 900, 650));
    checkDragging(true);

    // The button, then a double click on the title bar, each toggle once.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            QTest::mouseClick(maxBtn, Qt::LeftButton);
        else
            QTest::mouseDClick(titleBar, Qt::LeftButton, Qt::NoModifier, QPoint(600, 20));
        QTRY_VERIFY(m_window->isMaximized());
        QTRY_COMPARE(m_window->frameGeometry(), m_window->screen()->availableGeometry());
        QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(buttonFace(maxBtn), faceColour(QStringLiteral("normal_icon")));
        QCOMPARE(maxBtn->accessibleName(), QStringLiteral("还原"));
        m_window->repaint();
        QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        checkDragging(false);
        QVERIFY(m_window->isMaximized());

        m_window->onMaxBtnClicked();
        QTRY_VERIFY(!m_window->isMaximized());
        QCOMPARE(layout->contentsMargins(), QMargins(4, 4, 4, 4));
        QCOMPARE(buttonFace(maxBtn), faceColour(QStringLiteral("icon_max")));
        QCOMPARE(maxBtn->accessibleName(), QStringLiteral("最大化"));
        QTRY_VERIFY(m_window->frameGeometry() != m_window->screen()->availableGeometry());
        checkDragging(true);
    }
    // The frame: a border inset by 4 pixels over a faint shadow band.
    const QImage frame = m_window->grab().toImage();
    QCOMPARE(QColor(frame.pixel(3, m_window->height() / 2)).name(), QStringLiteral("#1883d7"));
}

void TestMainWindow::closeTabButtonFollowsTheTitleBar()
{
    openWindow();
    auto *titleBar = child<QWidget>("titleBar");
    auto *closeTab = titleBar->findChild<MToolButton *>(QStringLiteral("closeLiveRoomBtn"));
    QVERIFY(closeTab);
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(titleBar, &enter);
    QVERIFY2(!closeTab->isVisible(), "no tab open: stays hidden");
    QApplication::sendEvent(titleBar, &leave);

    m_window->onEnterPage_Live(m_webOrigin + QStringLiteral("/live/room.html?lesson=hover"));
    QVERIFY(m_window->liveTabButton()->isVisible());
    QVERIFY(!closeTab->isVisible());
    QApplication::sendEvent(titleBar, &enter);
    QVERIFY(closeTab->isVisible());
    QCOMPARE(closeTab->pos(), QPoint(360, 1));
    QCOMPARE(buttonFace(closeTab), faceColour(QStringLiteral("live_close")));
    QApplication::sendEvent(titleBar, &leave);
    QVERIFY(!closeTab->isVisible());

    QApplication::sendEvent(titleBar, &enter);
    QTest::mouseClick(closeTab, Qt::LeftButton);
    // It asks first, as switching lessons does; confirmed, the lesson ends.
    LessonSwitchWidget *prompt = nullptr;
    QTRY_VERIFY((prompt = qobject_cast<LessonSwitchWidget *>(QApplication::activeModalWidget())));
    QCOMPARE(prompt->windowTitle(), QStringLiteral("结束课程"));
    for (ClickLabel *label : prompt->findChildren<ClickLabel *>())
        if (label->text() == QStringLiteral("确定"))
            QTest::mouseClick(label, Qt::LeftButton);
    QTRY_VERIFY(m_window->liveRoomPage()->view() == nullptr);
    QVERIFY(!closeTab->isVisible());
    QVERIFY(!m_window->liveTabButton()->isVisible());
    QApplication::sendEvent(titleBar, &leave);
    QApplication::sendEvent(titleBar, &enter);
    QVERIFY(!closeTab->isVisible());
}

void TestMainWindow::quitPrompt_data()
{
    QTest::addColumn<bool>("closeButton");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("close button, cancel") << true << false;
    QTest::newRow("close button, confirm") << true << true;
    QTest::newRow("close event, cancel") << false << false;
    QTest::newRow("close event, confirm") << false << true;
}

// During a live lesson the quit prompt says that the lesson ends, and the
// key that Enter presses is 取消; a replay gets the plain question.
void TestMainWindow::quitPromptInALesson_data()
{
    QTest::addColumn<bool>("replay");
    QTest::addColumn<QString>("message");
    QTest::newRow("lesson") << false << QStringLiteral("退出将结束正在上的直播课，确认退出吗？");
    QTest::newRow("replay") << true << QStringLiteral("确认退出客户端吗？");
}

void TestMainWindow::quitPromptInALesson()
{
    QFETCH(bool, replay);
    QFETCH(QString, message);
    openWindow();
    const QString url = m_webOrigin + (replay ? QStringLiteral("/live/replay.html?replay=q") : QStringLiteral("/live/room.html?lesson=q"));
    replay ? m_window->onEnterPage_Vod(url) : m_window->onEnterPage_Live(url);
    QVERIFY(waitForLiveRoom(*m_window));

    QString shown;
    QString focused;
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, [&] {
        auto *prompt = qobject_cast<QuitWidget *>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isActiveWindow())
            return;
        answer.stop();
        for (QLabel *label : prompt->findChildren<QLabel *>())
            if (label->text() == message)
                shown = message;
        if (auto *focus = qobject_cast<ClickLabel *>(prompt->focusWidget()))
            focused = focus->text();
        // Enter there confirms: Escape keeps the test's process.
        QTest::keyClick(prompt->windowHandle(), replay ? Qt::Key_Escape : Qt::Key_Return);
    });
    answer.start();
    m_window->onCloseBtnClicked();
    QCOMPARE(shown, message);
    QCOMPARE(focused, replay ? QStringLiteral("确定") : QStringLiteral("取消"));
    // During the lesson Enter cancelled: the lesson goes on.
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->liveRoomPage()->view());
}

// The window's title names the lesson on show, and the product again once
// the study centre is back.
void TestMainWindow::titleNamesTheLesson()
{
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    signIn(study);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Zel直播课堂"));
    js(study, QStringLiteral("document.getElementById('live-math-101').click()"));
    QVERIFY(waitForLiveRoom(*m_window));
    QTRY_COMPARE(m_window->windowTitle(), QStringLiteral("数学：分数的加减法 - Zel直播课堂"));
    m_window->onStudyBtnClicked();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Zel直播课堂"));
    m_window->onLiveBtnClicked();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("数学：分数的加减法 - Zel直播课堂"));
    m_window->onCloseTabClicked();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Zel直播课堂"));
}

void TestMainWindow::quitPrompt()
{
    QFETCH(bool, closeButton);
    QFETCH(bool, confirm);
    openWindow();

    // The prompt runs its own loop; answer it from there with a real click.
    QPointer<QuitWidget> prompt;
    QString answered;
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, [&] {
        prompt = qobject_cast<QuitWidget *>(QApplication::activeModalWidget());
        if (!prompt)
            return;
        answer.stop();
        const QString text = confirm ? QStringLiteral("确定") : QStringLiteral("取消");
        const QList<ClickLabel *> labels = prompt->findChildren<ClickLabel *>();
        for (ClickLabel *label : labels) {
            if (label->text() == text) {
                answered = text;
                QTest::mouseClick(label, Qt::LeftButton);
            }
        }
    });
    answer.start();

    // The application's own loop, as main runs it: quit() ends it with 0.
    QTimer::singleShot(0, m_window.get(), [&] {
        if (closeButton)
            QTest::mouseClick(child<MToolButton>("closeBtn"), Qt::LeftButton);
        else
            m_window->close();
        if (!confirm)
            QCoreApplication::exit(7);
    });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(9); });
    guard.start(20000);
    const int result = QCoreApplication::exec();

    QVERIFY(!answered.isEmpty());
    QCOMPARE(result, confirm ? 0 : 7);
    QTRY_VERIFY(prompt.isNull()); // it deletes itself
    // The window never closes by itself, whatever the answer.
    QVERIFY(m_window->isVisible());
}

// Ctrl+Q asks to quit; F5 and Ctrl+R reload the page on show, whichever it
// is; Ctrl+W closes the lesson on show; nothing happens while a prompt holds
// the window.
void TestMainWindow::shortcuts()
{
    openWindow();
    // No window manager here to hand it the focus.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QWebEngineView *study = m_window->studyCenterPage()->view();
    signIn(study);
    // The keys arrive where the student types: in the page.
    study->setFocus();
    QTRY_VERIFY(study->focusProxy() && study->focusProxy()->hasFocus());
    QWindow *window = m_window->windowHandle();
    const QStringList studyLoad = {QStringLiteral("\"GET /live/ ")};

    int loads = countLines(QStringLiteral("web"), studyLoad);
    QTest::keyClick(window, Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), studyLoad), loads + 1, 10000);
    waitForBridge(study);
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), studyLoad), loads + 2, 10000);
    waitForBridge(study);

    // In the live room the lesson reloads, not the study centre.
    js(study, QStringLiteral("document.getElementById('name').value = 'alice';"
                             "document.getElementById('login-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(js(study, QStringLiteral("!!document.querySelector('#live-math-101:enabled')")).toBool(), 10000);
    js(study, QStringLiteral("document.getElementById('live-math-101').click()"));
    QWebEngineView *lesson = waitForLiveRoom(*m_window);
    QVERIFY(lesson);
    const QStringList room = {QStringLiteral("/live/api/report?page=room"), QStringLiteral("lesson=math-101")};
    QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), room) > 0, true, 20000);
    const int roomReports = countLines(QStringLiteral("web"), room);
    loads = countLines(QStringLiteral("web"), studyLoad);
    lesson->setFocus();
    QTest::keyClick(window, Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(countLines(QStringLiteral("web"), room), roomReports + 1, 20000);
    QCOMPARE(countLines(QStringLiteral("web"), studyLoad), loads);

    // Ctrl+W ends the lesson on show, as the live room's close button does;
    // from the study centre it leaves an open lesson alone.
    m_window->onStudyBtnClicked();
    const QString noLesson = QStringLiteral("close lesson: no lesson on show");
    int refused = LogCapture::count(noLesson);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(LogCapture::count(noLesson), refused + 1);
    QVERIFY(m_window->liveRoomPage()->view());
    m_window->onLiveBtnClicked();
    // It asks first, as switching lessons does: 取消 keeps the lesson, 确定
    // ends it.
    auto closePrompt = [] { return qobject_cast<LessonSwitchWidget *>(QApplication::activeModalWidget()); };
    auto answer = [&](const QString &text) {
        for (ClickLabel *label : closePrompt()->findChildren<ClickLabel *>())
            if (label->text() == text)
                QTest::mouseClick(label, Qt::LeftButton);
    };
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(closePrompt() && closePrompt()->windowTitle() == QStringLiteral("结束课程"));
    answer(QStringLiteral("取消"));
    QTRY_VERIFY(!closePrompt());
    QVERIFY(m_window->liveRoomPage()->view());
    // Without a window manager the window gets the keys back when asked.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(closePrompt());
    answer(QStringLiteral("确定"));
    QTRY_VERIFY(m_window->liveRoomPage()->view() == nullptr);
    QVERIFY(!m_window->liveTabButton()->isVisible());
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget(), m_window->studyCenterPage());
    // Once the prompt has gone for good (it deletes itself on the next turn).
    QTRY_VERIFY(!m_window->findChild<LessonSwitchWidget *>());
    m_window->activateWindow();
    QTRY_VERIFY(m_window->isActiveWindow() && QGuiApplication::focusWindow() == window);

    // The live room without a lesson: nothing to reload or close, one line
    // says so each time.
    m_window->onCommand(QStringLiteral("{\"cmd\":\"GoLiveRoom\"}"));
    const int nothing = LogCapture::count(QStringLiteral("reload: no page on show"));
    QTest::keyClick(window, Qt::Key_F5);
    QCOMPARE(LogCapture::count(QStringLiteral("reload: no page on show")), nothing + 1);
    refused = LogCapture::count(noLesson);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(LogCapture::count(noLesson), refused + 1);
    m_window->onStudyBtnClicked();

    // Ctrl+Q brings the quit prompt; inside it F5 and Ctrl+Q do nothing more,
    // and Escape cancels.
    QPointer<QuitWidget> prompt;
    int prompts = 0;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, [&] {
        auto *open = qobject_cast<QuitWidget *>(QApplication::activeModalWidget());
        if (!open || open == prompt)
            return;
        prompt = open;
        ++prompts;
        if (!QTest::qWaitForWindowActive(prompt))
            return;
        loads = countLines(QStringLiteral("web"), studyLoad);
        QTest::keyClick(prompt->windowHandle(), Qt::Key_F5);
        QTest::keyClick(prompt->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QTest::qWait(500);
        QCOMPARE(QApplication::activeModalWidget(), prompt.data());
        QTest::keyClick(prompt->windowHandle(), Qt::Key_Escape);
    });
    poll.start();
    study->setFocus();
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(prompts == 1 && prompt.isNull());
    poll.stop();
    QCOMPARE(countLines(QStringLiteral("web"), studyLoad), loads);
    QVERIFY(m_window->isVisible());
}

// A keyboard alone: the keys start in the page and follow every page switch,
// a renderer's crash and a fresh page; Tab walks the title bar as it reads and shows where it is; Space and Enter
// press the button it is on.
void TestMainWindow::keyboardFocus()
{
    openWindow(QStringLiteral("0"), true);
    const auto inView = [](QWebEngineView *view) {
        QWidget *focus = QApplication::focusWidget();
        return view && focus && (focus == view || view->isAncestorOf(focus));
    };
    QWebEngineView *study = m_window->studyCenterPage()->view();
    QTRY_VERIFY(inView(study));
    waitForBridge(study);

    // A crashed renderer takes its render widget with it; the fresh page
    // gets the keys back.
    const QString reopened = QStringLiteral("cpp: page's renderer ended, reopening");
    const int reopenedBefore = LogCapture::count(reopened);
    killRenderer(study);
    QTRY_COMPARE(LogCapture::count(reopened), reopenedBefore + 1);
    waitForBridge(study);
    QTRY_VERIFY(inView(study));

    // Back from another origin the service opens in a fresh page (as the
    // offline page's retry does), and the keys go with it.
    const QString fresh = QStringLiteral("cpp: reopening \"%1\" in a fresh page").arg(m_webOrigin);
    const int freshBefore = LogCapture::count(fresh);
    attackFrom(study, m_foreign.url(QStringLiteral("/foreign.html")));
    js(study, QStringLiteral("location.href = '%1'").arg(loginPageUrl));
    QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(fresh), freshBefore + 1, 20000);
    waitForBridge(study);
    QTRY_VERIFY(inView(study));

    m_window->onEnterPage_Live(m_webOrigin + QStringLiteral("/live/room.html?lesson=keys"));
    QWebEngineView *lesson = waitForLiveRoom(*m_window);
    QTRY_VERIFY(inView(lesson));

    MToolButton *studyTab = m_window->studyTabButton();
    const QImage unfocused = studyTab->grab().toImage();
    studyTab->setFocus(Qt::BacktabFocusReason);
    QVERIFY(studyTab->hasFocus());
    QVERIFY2(studyTab->grab().toImage() != unfocused, "no focus ring");
    QWindow *window = m_window->windowHandle();
    // The live room's close button shows only under the pointer: Tab passes it.
    QList<QWidget *> walked;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        walked << QApplication::focusWidget();
    }
    QCOMPARE(walked, (QList<QWidget *>{m_window->liveTabButton(), child<MToolButton>("minBtn"),
                                       child<MToolButton>("maxBtn"), child<MToolButton>("closeBtn")}));
    QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(inView(lesson));

    auto *stack = child<QStackedWidget>("stackedWidget");
    studyTab->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(stack->currentWidget(), m_window->studyCenterPage());
    QTRY_VERIFY(inView(study));
    m_window->liveTabButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(stack->currentWidget(), m_window->liveRoomPage());
    QTRY_VERIFY(inView(lesson));

    // Closing the lesson hands the keys back to the study centre.
    m_window->onCloseTabClicked();
    QTRY_VERIFY(inView(study));
}

void TestMainWindow::titleBarButtonsHaveNames()
{
    openWindow();
    const QList<QPair<QAbstractButton *, QString>> buttons = {
        {child<MToolButton>("minBtn"), QStringLiteral("最小化")},
        {child<MToolButton>("maxBtn"), QStringLiteral("最大化")},
        {child<MToolButton>("closeBtn"), QStringLiteral("关闭")},
        {child<MToolButton>("menuBtn"), QStringLiteral("菜单")},
        {child<MToolButton>("closeLiveRoomBtn"), QStringLiteral("关闭直播课堂")},
        {m_window->studyTabButton(), QStringLiteral("学习中心")},
        {m_window->liveTabButton(), QStringLiteral("直播课堂")},
    };
    for (const auto &button : buttons) {
        QVERIFY(button.first);
        // What a screen reader reads: the button's own accessible interface.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button.first);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), button.second);
        QCOMPARE(accessible->role(), QAccessible::Button);
    }
}

void TestMainWindow::commands()
{
    openWindow();
    auto *stack = child<QStackedWidget>("stackedWidget");
    m_window->onCommand(QStringLiteral("{\"cmd\":\"GoLiveRoom\"}"));
    QCOMPARE(stack->currentWidget(), m_window->liveRoomPage());
    QVERIFY(!m_window->liveTabButton()->isVisible());
    QVERIFY(m_window->liveRoomPage()->view() == nullptr);
    m_window->onCommand(QStringLiteral("not json"));
    m_window->onCommand(QStringLiteral("{\"cmd\":\"Unknown\"}"));
    QCOMPARE(stack->currentWidget(), m_window->liveRoomPage());
    m_window->onCommand(QStringLiteral("{\"cmd\":\"GoLogin\"}"));
    QCOMPARE(stack->currentWidget(), m_window->studyCenterPage());
}

int main(int argc, char **argv)
{
    return runEngineTest<TestMainWindow>(argc, argv);
}

#include "tst_mainwindow.moc"
