/*
 * Drives the client's web views in a real engine and checks device, screen and notification
 * requests, autoplay, fullscreen and media playback. main() has the program run again under the
 * demo service; initTestCase() then takes the two origins from the environment and starts the
 * window manager. A test either loads one page with openView() or opens the whole client with
 * openWindow(). The page's state is read back through js() and settle(), while key() and click()
 * send input through the X server. cleanup() drops the view and the window, so the next test
 * starts with new ones.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <memory>

#include "appoption.h"
#include "bridgeview.h"
#include "demoservice.h"
#include "enginetestmain.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "mtoolbutton.h"
#include "page_liveroom.h"
#include "page_studycenter.h"
#include "pagesteps.h"
#include "screenshareprompt.h"

// What a lesson needs of the engine, against the real engine with its fake
// camera and microphone and no fake answers to its questions: every request
// answered at once by origin, sound without a click on the service's pages,
// fullscreen in and out with the window as it was, and the demo service's
// media playing.
class TestLessonMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void permissions_data();
    void permissions();
    void screenShare_data();
    void screenShare();
    void deviceCheckAndIndicator();
    void notificationOnTheDesktop();
    void autoplay_data();
    void autoplay();
    void autoplayAfterANavigationThatNeverCommitted();
    void fullscreen_data();
    void fullscreen();
    void foreignPageStaysInItsFrame();
    void replaySeeksByRange();
    void liveStreamKeepsPlaying();
    void lessonJourney();

private:
    BridgeView *openView(const QUrl &url);
    // Runs an expression that may be a promise; its outcome as text, or an
    // empty text when the page gave none within the bound.
    QString settle(QWebEngineView *view, const QString &expression, int boundMs);
    void openWindow();
    QWebEngineView *openLesson(const QString &button);
    // A real click of the left button, through the X server.
    void click(QWebEngineView *view, const QString &element);
    void clickAt(const QWidget *widget, const QPoint &local);
    void key(const QString &name);
    QString titleIndicator() const;

    // Declared before the view and the window, so it is destroyed after them: a window still open
    // at the end keeps its window manager.
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<BridgeView> m_view;
    std::unique_ptr<MainWindow> m_window;
    // The demo service's state folder, which DemoService::waitForLogLine() needs to find the
    // service's log.
    QString m_state;
    // Both origins are set once in initTestCase() and must differ; the `trusted` column of a data
    // row picks one of them.
    QUrl m_trusted;
    QUrl m_foreign;
};

namespace {

// Settled within this, or the request hangs as it did before.
const int answerBoundMs = 5000;

// Running the expression inside then() sends a throw and a rejection alike to the second handler,
// and lets a plain value pass as a resolved promise. The outcome is kept as text in
// window.__answer: a promise that resolves with 'granted:video' leaves just that, an error named
// NotAllowedError leaves 'refused:NotAllowedError', and a rejection without a name is shown as it
// is. Clearing __answer first keeps an earlier outcome from being taken for this one.
QString settleScript(const QString &expression)
{
    return QStringLiteral(
        "window.__answer = undefined;"
        "Promise.resolve().then(function () { return %1; }).then("
        "  function (v) { window.__answer = String(v); },"
        "  function (e) { window.__answer = 'refused:' + (e && e.name || e); });")
        .arg(expression);
}

// The tracks are stopped at once so that no device stays in use, and the kinds are sorted so that
// the text is 'granted:audio+video' in whatever order the tracks come.
const char cameraAndMicrophone[] =
    "navigator.mediaDevices.getUserMedia({audio: true, video: true}).then(function (s) {"
    "  var kinds = s.getTracks().map(function (t) { t.stop(); return t.kind; }).sort().join('+');"
    "  return 'granted:' + kinds; })";
const char microphone[] =
    "navigator.mediaDevices.getUserMedia({audio: true}).then(function (s) {"
    "  s.getTracks().forEach(function (t) { t.stop(); }); return 'granted:audio'; })";
const char camera[] =
    "navigator.mediaDevices.getUserMedia({video: true}).then(function (s) {"
    "  s.getTracks().forEach(function (t) { t.stop(); }); return 'granted:video'; })";
const char notifications[] = "Notification.requestPermission()";
// Geolocation answers through callbacks, so a promise is built round it. Its error has a code but
// no name, and settleScript() prints the name, so one is made up: a denial, code 1, reads
// 'refused:code 1'.
const char geolocation[] =
    "new Promise(function (ok, no) { navigator.geolocation.getCurrentPosition("
    "  function () { ok('granted'); }, function (e) { no({name: 'code ' + e.code}); }); })";
const char screen[] =
    "navigator.mediaDevices.getDisplayMedia({video: true}).then(function (s) {"
    "  var label = s.getVideoTracks().length ? 'video' : 'none';"
    "  s.getTracks().forEach(function (t) { t.stop(); }); return 'granted:' + label; })";

// The client opens the prompt by itself, so no test holds a pointer to it and it is looked up
// among the top-level widgets. One that is closed but not yet deleted is invisible and does not
// count.
ScreenSharePrompt *openPrompt()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *prompt = qobject_cast<ScreenSharePrompt *>(widget)) {
            if (prompt->isVisible())
                return prompt;
        }
    }
    return nullptr;
}

} // namespace

void TestLessonMedia::initTestCase()
{
    m_state = DemoService::currentStateDir();
    QVERIFY2(!m_state.isEmpty(), "runs under the demo service");
    m_trusted = QUrl(qEnvironmentVariable("ZEL_WEB_ORIGIN"));
    // The service's update API: a real origin of the same machine that the
    // client does not trust with pages, serving the same site.
    m_foreign = QUrl(qEnvironmentVariable("ZEL_API_ORIGIN"));
    // With two equal origins the foreign rows would repeat the trusted ones and prove nothing.
    QVERIFY(m_trusted.isValid() && m_foreign.isValid() && m_trusted != m_foreign);
    AppOption::init();
    AppOption().setValue(QStringLiteral("dev_en_on"), QStringLiteral("0"));
    // In place before the first page opens, because permissions() and notificationOnTheDesktop()
    // count the lines logged from then on.
    LogCapture::install();
    m_windowManager = std::make_unique<WindowManager>();
    QVERIFY(m_windowManager->start());
}

void TestLessonMedia::cleanup()
{
    // A failed check returns from its test at once and can leave the prompt open, where the next
    // test's openPrompt() would find it.
    if (QWidget *prompt = openPrompt())
        prompt->close();
    m_view.reset();
    m_window.reset();
    // Runs the event loop so that deferred deletions are done before the next test looks through
    // the top-level widgets.
    QTest::qWait(200);
}

// Returns null when the window is not exposed in time, or when the load fails or takes longer than
// 20 seconds. m_view owns the result, so a second call destroys the view of the first.
BridgeView *TestLessonMedia::openView(const QUrl &url)
{
    m_view = std::make_unique<BridgeView>(BridgeView::LocalStorage::On, QUrl(), nullptr);
    m_view->resize(900, 600);
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get()))
        return nullptr;
    // Set up before load(), so that the signal cannot be missed. Its single argument tells whether
    // the load succeeded.
    QSignalSpy loaded(m_view->page(), &QWebEnginePage::loadFinished);
    m_view->load(url);
    if (!loaded.wait(20000) || !loaded.first().first().toBool())
        return nullptr;
    return m_view.get();
}

// The engine hands back a script's value without waiting for promises, so the script is started
// first and window.__answer is then polled. While the promise is open the value is undefined and
// becomes an empty text here, which means "not yet"; an expression must therefore not yield an
// empty string as its result.
QString TestLessonMedia::settle(QWebEngineView *view, const QString &expression, int boundMs)
{
    js(view, settleScript(expression));
    QString answer;
    const bool settled = QTest::qWaitFor([&] {
        const QVariant value = js(view, QStringLiteral("window.__answer"));
        answer = value.isValid() && !value.isNull() ? value.toString() : QString();
        return !answer.isEmpty();
    }, boundMs);
    return settled ? answer : QString();
}

void TestLessonMedia::permissions_data()
{
    // `expected` is the text that settleScript() leaves in the page; `logged` is the part of the
    // client's log line that must turn up once per request.
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("logged");

    QTest::newRow("service: camera and microphone") << true << cameraAndMicrophone
        << "granted:audio+video" << "camera+microphone granted";
    QTest::newRow("service: microphone") << true << microphone << "granted:audio" << "microphone granted";
    QTest::newRow("service: camera") << true << camera << "granted:video" << "camera granted";
    // requestPermission() resolves with its verdict even when that is a no, so the notification
    // rows expect plain "granted" or "denied" without the prefixes of the other requests.
    QTest::newRow("service: notifications") << true << notifications << "granted" << "notifications granted";
    QTest::newRow("service: location is no part of a lesson") << true << geolocation << "refused:code 1"
        << "geolocation refused";
    QTest::newRow("foreign: camera and microphone") << false << cameraAndMicrophone
        << "refused:NotAllowedError" << "camera+microphone refused";
    QTest::newRow("foreign: microphone") << false << microphone << "refused:NotAllowedError" << "microphone refused";
    QTest::newRow("foreign: notifications") << false << notifications << "denied" << "notifications refused";
    QTest::newRow("foreign: location") << false << geolocation << "refused:code 1" << "geolocation refused";
    QTest::newRow("foreign: screen, without a question") << false << screen << "refused:NotAllowedError"
        << "screen refused";
}

void TestLessonMedia::permissions()
{
    QFETCH(bool, trusted);
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QFETCH(QString, logged);

    const QUrl origin = trusted ? m_trusted : m_foreign;
    // Both origins serve the same page, so a different answer can come from the origin alone.
    BridgeView *view = openView(origin.resolved(QUrl(QStringLiteral("/live/help.html"))));
    QVERIFY(view);
    // The capture goes on from row to row, so the check below looks for one more line than before,
    // not for a fixed number.
    const int before = LogCapture::count(logged);
    QCOMPARE(settle(view, request, answerBoundMs), expected);
    // None of these requests may ask the student, not even the foreign page's for the screen: it
    // is refused without a prompt.
    QVERIFY(!openPrompt());
    // The line names the origin and the answer.
    const QStringList lines = LogCapture::startingWith(QStringLiteral("permission:"));
    QCOMPARE(LogCapture::count(logged), before + 1);
    QVERIFY2(lines.last().contains(origin.toString(QUrl::RemovePath)), qPrintable(lines.last()));

    // Asked again, the same answer: nothing was kept that changes it, and
    // nothing is left waiting.
    QCOMPARE(settle(view, request, answerBoundMs), expected);
}

void TestLessonMedia::screenShare_data()
{
    // The keys are xdotool's names, pressed one after the other. Refusing is the default: Enter
    // alone refuses, and 确定 has to be reached with Tab or an arrow first.
    QTest::addColumn<QString>("answerKey");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Tab to 确定, Enter shares") << "Tab Return" << "granted:video";
    QTest::newRow("an Enter at once refuses") << "Return" << "refused:NotAllowedError";
    QTest::newRow("Escape refuses") << "Escape" << "refused:NotAllowedError";
    QTest::newRow("arrow to 确定, Space shares") << "Left space" << "granted:video";
}

void TestLessonMedia::screenShare()
{
    QFETCH(QString, answerKey);
    QFETCH(QString, expected);

    BridgeView *view = openView(m_trusted.resolved(QUrl(QStringLiteral("/live/help.html"))));
    QVERIFY(view);
    // Started without settle(), which would sit waiting for an answer that cannot come before the
    // keys below are pressed.
    js(view, settleScript(QLatin1String(screen)));
    // The page waits for the student, not for ever for nobody.
    QTRY_VERIFY_WITH_TIMEOUT(openPrompt() != nullptr, answerBoundMs);
    ScreenSharePrompt *prompt = openPrompt();
    QCOMPARE(prompt->windowTitle(), QStringLiteral("共享屏幕"));
    // With the prompt left alone for half a second the page must still have no answer: the request
    // waits for the student and is not decided behind the prompt.
    QTest::qWait(500);
    QVERIFY(js(view, QStringLiteral("window.__answer")).isNull());

    // xdotool's keys go to the window that has the focus, so pressing them before the prompt is
    // active would send them elsewhere.
    QTRY_VERIFY(prompt->isActiveWindow());
    for (const QString &name : answerKey.split(QLatin1Char(' ')))
        key(name);
    // Assigned inside the polled condition, so it holds the last value read when the wait ends and
    // the comparison needs no further call to the page.
    QString answer;
    QTRY_VERIFY_WITH_TIMEOUT(!(answer = js(view, QStringLiteral("window.__answer")).toString()).isEmpty(),
                             answerBoundMs);
    QCOMPARE(answer, expected);
    QVERIFY(!openPrompt());
}

// The key goes through the X server to whatever window has the focus, so the caller must first
// make sure that it is the right one. A missing xdotool fails here as well, since execute() then
// returns a negative code. execute() blocks the event loop; the short wait afterwards lets the
// client handle the key.
void TestLessonMedia::key(const QString &name)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), name}), 0);
    QTest::qWait(100);
}

// The rectangle comes in the page's CSS pixels from the view's top left corner, and the zoom
// factor turns them into the widget's. A button with left 100 and width 80 has its centre at 140,
// which at a zoom of 1.25 is 175 in the view.
void TestLessonMedia::click(QWebEngineView *view, const QString &element)
{
    const QVariantList box = js(view, QStringLiteral(
        "(function () { var r = document.querySelector('%1').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()").arg(element)).toList();
    // An element that is not there makes the script throw and leaves the list empty, so the test
    // fails here instead of clicking at a wrong place.
    QCOMPARE(box.size(), 2);
    clickAt(view, QPoint(qRound(box.at(0).toDouble() * view->zoomFactor()),
                         qRound(box.at(1).toDouble() * view->zoomFactor())));
}

// `local` counts from the widget's own corner. If that maps to (300, 200) on the desktop and the
// device pixel ratio is 2, the click goes to (600, 400). The click lands on whatever window is on
// top there.
void TestLessonMedia::clickAt(const QWidget *widget, const QPoint &local)
{
    // xdotool speaks the X server's pixels.
    const QPointF global = QPointF(widget->mapToGlobal(local)) * widget->devicePixelRatioF();
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(qRound(global.x())),
                                QString::number(qRound(global.y())), QStringLiteral("click"),
                                QStringLiteral("1")}), 0);
}

// The page and its view may come later than the window, so both are waited for; callers then use
// view() straight away.
void TestLessonMedia::openWindow()
{
    m_window = std::make_unique<MainWindow>(nullptr);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(m_window->studyCenterPage() != nullptr);
    QTRY_VERIFY(m_window->studyCenterPage()->view() != nullptr);
}

// Takes the id of a button in the study centre, for a live lesson or a replay alike, and returns
// null when no view appears in the live room in time. Within this class the name hides the free
// openLesson() of pagesteps.h, which takes the window as an argument.
QWebEngineView *TestLessonMedia::openLesson(const QString &button)
{
    QWebEngineView *study = m_window->studyCenterPage()->view();
    signIn(study);
    js(study, QStringLiteral("document.getElementById('%1').click()").arg(button));
    QWebEngineView *lesson = waitForLiveRoom(*m_window);
    if (lesson)
        waitForBridge(lesson);
    return lesson;
}

// An indicator that is missing and one that is hidden both read as empty text, which the tests
// take for "nothing in use". isVisible() is also false while a parent of the label is hidden.
QString TestLessonMedia::titleIndicator() const
{
    auto *indicator = m_window->findChild<QLabel *>(QStringLiteral("captureIndicator"));
    return indicator && indicator->isVisible() ? indicator->text() : QString();
}

void TestLessonMedia::deviceCheckAndIndicator()
{
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    signIn(study);
    // Empty before the check starts, so the sign seen later is the device check's doing.
    QCOMPARE(titleIndicator(), QString());
    js(study, QStringLiteral("document.getElementById('device-check').click()"));

    // The preview runs on the fake camera, the meter moves with the fake
    // microphone's beeps; the title bar says both are in use.
    QTRY_COMPARE_WITH_TIMEOUT(js(study, QStringLiteral("document.body.dataset.camera")).toString(),
                              QStringLiteral("on"), answerBoundMs);
    QCOMPARE(js(study, QStringLiteral("document.body.dataset.microphone")).toString(), QStringLiteral("on"));
    // videoWidth stays 0 until the element knows its media, so a value above 0 shows that the
    // camera's stream has reached the preview and not just that access was granted.
    QTRY_VERIFY_WITH_TIMEOUT(js(study, QStringLiteral("document.getElementById('preview').videoWidth"))
                                 .toInt() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(js(study, QStringLiteral("Number(document.body.dataset.peak)")).toInt() > 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(titleIndicator(), QStringLiteral("● 摄像头和麦克风使用中"), 5000);

    // The student goes back: the devices are let go, and so is the sign.
    js(study, QStringLiteral("document.getElementById('back').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(titleIndicator(), QString(), 5000);
}

void TestLessonMedia::notificationOnTheDesktop()
{
    BridgeView *view = openView(m_trusted.resolved(QUrl(QStringLiteral("/live/help.html"))));
    QVERIFY(view);
    // The permission has to come first: without it the notification below would end in its error
    // event.
    QCOMPARE(settle(view, QString::fromLatin1(notifications), answerBoundMs), QStringLiteral("granted"));
    // The error handler resolves too, so a failure reads "error" at once instead of running into
    // the time limit. The click handler leaves a mark on the window for the check after the click.
    QCOMPARE(settle(view, QStringLiteral(
        "new Promise(function (shown) {"
        "  var note = new Notification('下课提醒', {body: '还有五分钟下课'});"
        "  note.onshow = function () { shown('shown'); };"
        "  note.onclick = function () { window.__clicked = true; };"
        "  note.onerror = function () { shown('error'); }; })"), answerBoundMs), QStringLiteral("shown"));

    // Xvfb has no tray: the client's own note, in the screen's corner,
    // without taking the keys from the page.
    QPointer<QWidget> toast;
    // Looked up anew until a visible toast is found. The QPointer turns null when that toast is
    // deleted, which the last check of this test relies on.
    QTRY_VERIFY((toast = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("notificationToast") && widget->isVisible())
                return widget;
        // The cast gives both returns the same type, which a lambda without a declared return type
        // needs.
        return static_cast<QWidget *>(nullptr);
    }()) != nullptr);
    QCOMPARE(toast->accessibleName(), QStringLiteral("下课提醒"));
    QCOMPARE(toast->accessibleDescription(), QStringLiteral("还有五分钟下课"));
    QVERIFY(toast->geometry().intersects(view->screen()->availableGeometry()));
    QVERIFY(!toast->isActiveWindow());
    // A plain count and not a difference as in permissions(), so it relies on no earlier test
    // having shown a notification.
    QCOMPARE(LogCapture::count(QStringLiteral("notification shown from")), 1);

    // A click on it is the page's.
    clickAt(toast, toast->rect().center());
    QTRY_COMPARE(js(view, QStringLiteral("window.__clicked === true")).toBool(), true);
    // Gone, not only hidden.
    QTRY_VERIFY(toast.isNull());
}

void TestLessonMedia::autoplay_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("expected");

    QTest::newRow("service replay plays with sound") << true << "played";
    // An engine that asks for a click first rejects play() with NotAllowedError, and that is the
    // outcome expected of the foreign page.
    QTest::newRow("foreign page keeps the click rule") << false << "refused:NotAllowedError";
}

void TestLessonMedia::autoplay()
{
    QFETCH(bool, trusted);
    QFETCH(QString, expected);

    const QUrl origin = trusted ? m_trusted : m_foreign;
    BridgeView *view = openView(origin.resolved(QUrl(QStringLiteral("/live/replay.html?replay=math-100"))));
    QVERIFY(view);
    // The wait ends as soon as the page has noted an outcome, whichever it is; the comparison
    // after it then names a wrong one instead of timing out.
    QTRY_VERIFY_WITH_TIMEOUT(!js(view, QStringLiteral("document.body.dataset.autoplay || ''")).toString().isEmpty(),
                             10000);
    QCOMPARE(js(view, QStringLiteral("document.body.dataset.autoplay")).toString(), expected);
    // A muted video may play without a click, so "played" says something about the right to sound
    // only while the video is not muted.
    QCOMPARE(js(view, QStringLiteral("document.getElementById('lesson-video').muted")).toBool(), false);
    if (trusted) {
        // A resolved play() does not yet show that the media moves, so the clock must also pass
        // one second.
        QTRY_VERIFY_WITH_TIMEOUT(js(view, QStringLiteral("document.getElementById('lesson-video').currentTime"))
                                     .toDouble() > 1.0, 10000);
        QCOMPARE(js(view, QStringLiteral("document.getElementById('lesson-video').paused")).toBool(), false);
    }
}

void TestLessonMedia::autoplayAfterANavigationThatNeverCommitted()
{
    BridgeView *view = openView(m_trusted.resolved(QUrl(QStringLiteral("/live/help.html"))));
    QVERIFY(view);
    // A link to a foreign address that answers 204: the engine stays on the
    // service's page, which keeps its rights.
    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    js(view, QStringLiteral("location.href = '%1'")
                 .arg(m_foreign.resolved(QUrl(QStringLiteral("/live/api/report?page=away"))).toString()));
    // Waits for the attempt to end without looking at whether it succeeded, since the checks that
    // follow are about the page that stayed.
    QVERIFY(finished.wait(10000));
    // The test tells the two origins apart by their port, so the trusted one here means that the
    // view has not moved.
    QCOMPARE(view->url().port(), m_trusted.port());
    QTest::qWait(200);
    // No click has been made on this page, so a new element with sound plays only if the page
    // still has the service's right to do so.
    QCOMPARE(settle(view, QStringLiteral("new Audio('/live/media/lesson.mp4').play().then(function () { return 'played'; })"),
                    answerBoundMs), QStringLiteral("played"));
}

void TestLessonMedia::fullscreen_data()
{
    // `enter` is "click" for the page's own button and otherwise a key name. `leave` is "page" for
    // document.exitFullscreen(), "crash" for a killed renderer and otherwise a key name.
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<QString>("enter");
    QTest::addColumn<QString>("leave");

    QTest::newRow("page's button, Escape") << false << "click" << "Escape";
    QTest::newRow("page's button, the page's own exit") << false << "click" << "page";
    QTest::newRow("maximised, page's button, F11") << true << "click" << "F11";
    QTest::newRow("F11 and F11 again") << false << "F11" << "F11";
    QTest::newRow("maximised, F11, Escape") << true << "F11" << "Escape";
    QTest::newRow("page's button, the renderer crashes") << false << "click" << "crash";
}

void TestLessonMedia::fullscreen()
{
    QFETCH(bool, maximised);
    QFETCH(QString, enter);
    QFETCH(QString, leave);

    openWindow();
    if (maximised) {
        m_window->onMaxBtnClicked();
        QTRY_VERIFY(m_window->isMaximized());
    } else {
        // Not where the window manager would put it by itself.
        m_window->setGeometry(QRect(QPoint(37, 41), m_window->size() - QSize(120, 90)));
    }
    // Placing and maximising end with the window manager, later than the calls. The geometry is
    // taken after they have settled, since leaving fullscreen must bring back just this rectangle.
    QTest::qWait(500);
    const QRect before = m_window->geometry();
    QWebEngineView *lesson = openLesson(QStringLiteral("vod-math-100"));
    QVERIFY(lesson);
    // The engine may give the focus to a child widget of the view, so both cases count. Without it
    // the keys sent below would not reach the page.
    QTRY_VERIFY(lesson->hasFocus() || lesson->isAncestorOf(QApplication::focusWidget()));
    auto *titleBar = m_window->findChild<QWidget *>(QStringLiteral("titleBar"));
    QVERIFY(titleBar);

    if (enter == QLatin1String("click"))
        click(lesson, QStringLiteral("#fullscreen-btn"));
    else
        key(enter);
    // The view alone across the screen the window is on.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isFullScreen(), 5000);
    const QRect screen = m_window->windowHandle()->screen()->geometry();
    QTRY_COMPARE(m_window->geometry(), screen);
    // The view's rectangle in the window's coordinates: on a screen of 1920 by 1080 it must start
    // at (0, 0) and be 1920 by 1080, so no other part of the window takes up space beside it.
    QTRY_COMPARE(QRect(lesson->mapTo(m_window.get(), QPoint()), lesson->size()), QRect(QPoint(), screen.size()));
    QVERIFY(!titleBar->isVisible());
    // Checked only when the page itself asked; for F11 the test expects nothing of the page's
    // mark.
    if (enter == QLatin1String("click"))
        QTRY_COMPARE(js(lesson, QStringLiteral("document.body.dataset.fullscreen")).toString(), QStringLiteral("on"));

    if (leave == QLatin1String("page")) {
        js(lesson, QStringLiteral("document.exitFullscreen()"));
    } else if (leave == QLatin1String("crash")) {
        // The page that asked is gone: the student is not left with a
        // screen-wide window and no title bar.
        killRenderer(lesson);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isFullScreen(), 10000);
        // The same view must get a working page again, because the checks and keys below go on
        // using it.
        waitForBridge(lesson);
    } else {
        key(leave);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isFullScreen(), 5000);
    // A window that was maximised must come back maximised, and one that was not must not become
    // so on the way.
    QCOMPARE(m_window->isMaximized(), maximised);
    QTRY_COMPARE(m_window->geometry(), before);
    // Settled there, not only passing by.
    QTest::qWait(500);
    QCOMPARE(m_window->geometry(), before);
    QVERIFY(titleBar->isVisible());
    QCOMPARE(js(lesson, QStringLiteral("document.fullscreenElement === null")).toBool(), true);

    // The keys still work: F11 goes in again, Escape out.
    QTRY_VERIFY(lesson->hasFocus() || lesson->isAncestorOf(QApplication::focusWidget()));
    key(QStringLiteral("F11"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isFullScreen(), 5000);
    key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isFullScreen(), 5000);
    QTRY_COMPARE(m_window->geometry(), before);
}

void TestLessonMedia::foreignPageStaysInItsFrame()
{
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    const QRect before = m_window->geometry();
    waitForBridge(study);
    // A link out of the service, followed.
    js(study, QStringLiteral("location.href = '%1'")
                  .arg(m_foreign.resolved(QUrl(QStringLiteral("/live/replay.html?replay=math-100"))).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(study->url().port(), m_foreign.port(), 20000);
    // The address can change before the new document is built, so the button is waited for as
    // well.
    QTRY_VERIFY_WITH_TIMEOUT(js(study, QStringLiteral("!!document.getElementById('fullscreen-btn')")).toBool(),
                             20000);
    // Told at once, as a page outside fullscreen-capable frames is: a
    // refusal after the request would leave its promise waiting.
    QCOMPARE(js(study, QStringLiteral("document.fullscreenEnabled")).toBool(), false);
    // A real click counts as the user's gesture, so the refusal cannot be put down to a missing
    // one.
    click(study, QStringLiteral("#fullscreen-btn"));
    QTRY_COMPARE_WITH_TIMEOUT(js(study, QStringLiteral("document.body.dataset.fullscreen || ''")).toString(),
                              QStringLiteral("refused:TypeError"), answerBoundMs);
    QCOMPARE(js(study, QStringLiteral("document.fullscreenElement === null")).toBool(), true);
    QVERIFY(!m_window->isFullScreen());
    QCOMPARE(m_window->geometry(), before);
}

void TestLessonMedia::replaySeeksByRange()
{
    BridgeView *view = openView(m_trusted.resolved(QUrl(QStringLiteral("/live/replay.html?replay=math-100"))));
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(js(view, QStringLiteral("document.body.dataset.media")).toString(),
                              QStringLiteral("playing"), 10000);
    QCOMPARE(js(view, QStringLiteral("Math.round(document.getElementById('lesson-video').duration)")).toInt(), 300);
    // Position 240 lies four fifths into the 300 seconds. Setting currentTime already makes it
    // read 240, so the wait for more than 241 shows that the video plays on from there.
    js(view, QStringLiteral("document.getElementById('lesson-video').currentTime = 240"));
    QTRY_VERIFY_WITH_TIMEOUT(js(view, QStringLiteral("document.getElementById('lesson-video').currentTime"))
                                 .toDouble() > 241, 10000);
    // Far into the file, read by a range rather than from its start.
    QVERIFY(!DemoService::waitForLogLine(m_state, QStringLiteral("web"),
                                         {QStringLiteral("/live/media/lesson.mp4"), QStringLiteral(" 206 ")}, 5000)
                 .isEmpty());
}

void TestLessonMedia::liveStreamKeepsPlaying()
{
    openWindow();
    QWebEngineView *lesson = openLesson(QStringLiteral("live-math-101"));
    QVERIFY(lesson);
    // One call fetches all six values, so they belong to the same moment. By index: 0 frames in
    // total, 1 frames dropped, 2 the video's clock, 3 the stalls the page has counted, 4 paused, 5
    // muted.
    const QString quality = QStringLiteral(
        "(function () { var v = document.getElementById('lesson-video'); var q = v.getVideoPlaybackQuality();"
        " return [q.totalVideoFrames, q.droppedVideoFrames, v.currentTime, Number(document.body.dataset.stalls),"
        " v.paused, v.muted]; })()");
    QTRY_COMPARE_WITH_TIMEOUT(js(lesson, QStringLiteral("document.body.dataset.media")).toString(),
                              QStringLiteral("playing"), 30000);
    QCOMPARE(js(lesson, QStringLiteral("document.body.dataset.autoplay")).toString(), QStringLiteral("played"));
    // value(0) on an empty list gives an invalid value that counts as 0, so a page without an
    // answer is asked again; at(0) would not allow an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(js(lesson, quality).toList().value(0).toInt() > 0, 10000);
    const QVariantList first = js(lesson, quality).toList();
    QCOMPARE(first.size(), 6);
    qInfo() << "live stream: player" << js(lesson, QStringLiteral("document.body.dataset.player")).toString();

    // A minute of the lesson, looked at every few seconds: frames keep
    // coming, the clock keeps going, the player never waits for data.
    QVariantList last = first;
    // Twelve rounds of five seconds make the minute. Comparing with the round before, not with the
    // first, catches a stream that stops halfway.
    for (int i = 0; i < 12; ++i) {
        QTest::qWait(5000);
        const QVariantList now = js(lesson, quality).toList();
        QCOMPARE(now.size(), 6);
        QVERIFY2(now.at(0).toInt() > last.at(0).toInt(), "no new frames");
        QVERIFY2(now.at(2).toDouble() > last.at(2).toDouble(), "the lesson's clock stood still");
        QCOMPARE(now.at(4).toBool(), false);
        QCOMPARE(now.at(5).toBool(), false);
        last = now;
    }
    const int frames = last.at(0).toInt() - first.at(0).toInt();
    const int dropped = last.at(1).toInt() - first.at(1).toInt();
    const double played = last.at(2).toDouble() - first.at(2).toDouble();
    qInfo() << "live stream: frames" << frames << "dropped" << dropped << "played" << played << "s";
    // Compared with the first reading, so waits while the stream was starting do not count.
    QCOMPARE(last.at(3).toInt(), first.at(3).toInt());
    // At least 60 seconds have passed, so this leaves the lesson's clock ten seconds of slack.
    QVERIFY2(played > 50.0, qPrintable(QString::number(played)));
    // The bound is 50 * 30 * 0.9 = 1350 frames, or 22.5 a second over 60 seconds. The total
    // includes dropped frames, which are logged above but have no limit of their own.
    QVERIFY2(frames > 50 * 30 * 0.9, qPrintable(QString::number(frames)));
}

void TestLessonMedia::lessonJourney()
{
    // The student enters the live lesson from the study centre, hears it,
    // speaks and shows the screen when asked, watches fullscreen, goes on to
    // a replay and back.
    openWindow();
    QWebEngineView *lesson = openLesson(QStringLiteral("live-math-101"));
    QVERIFY(lesson);
    // Taken with the lesson already open; leaving fullscreen further down must restore it.
    const QRect before = m_window->geometry();
    QTRY_COMPARE_WITH_TIMEOUT(js(lesson, QStringLiteral("document.body.dataset.media")).toString(),
                              QStringLiteral("playing"), 30000);
    QCOMPARE(js(lesson, QStringLiteral("document.body.dataset.autoplay")).toString(), QStringLiteral("played"));

    click(lesson, QStringLiteral("#speak-btn"));
    QTRY_COMPARE_WITH_TIMEOUT(js(lesson, QStringLiteral("document.body.dataset.speaking")).toString(),
                              QStringLiteral("on"), answerBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(titleIndicator(), QStringLiteral("● 麦克风使用中"), 5000);
    // The teacher asks to see the student's screen; the student agrees.
    click(lesson, QStringLiteral("#share-btn"));
    QTRY_VERIFY_WITH_TIMEOUT(openPrompt() != nullptr, answerBoundMs);
    // The prompt can be visible before it has the focus, and the keys would then go to the lesson.
    QTRY_VERIFY(openPrompt()->isActiveWindow());
    // A single Tab moves from the refusing default button to 确定, as in the first row of
    // screenShare_data().
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(js(lesson, QStringLiteral("document.body.dataset.sharing")).toString(),
                              QStringLiteral("on"), answerBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(titleIndicator(), QStringLiteral("● 麦克风使用中 · 屏幕共享中"), 5000);
    // The same button ends the sharing. The microphone stays on, so the sign must fall back to it
    // alone and not vanish.
    click(lesson, QStringLiteral("#share-btn"));
    QTRY_COMPARE_WITH_TIMEOUT(titleIndicator(), QStringLiteral("● 麦克风使用中"), 5000);
    click(lesson, QStringLiteral("#fullscreen-btn"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isFullScreen(), 5000);
    QTRY_COMPARE(js(lesson, QStringLiteral("document.body.dataset.fullscreen")).toString(), QStringLiteral("on"));
    key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isFullScreen(), 5000);
    QTRY_COMPARE(m_window->geometry(), before);
    // Neither the sharing nor the way through fullscreen may have paused the lesson.
    QCOMPARE(js(lesson, QStringLiteral("document.getElementById('lesson-video').paused")).toBool(), false);

    // Another lesson: the study centre, a replay, the switch prompt said yes
    // to. The lesson ends, and so does its microphone.
    m_window->onStudyBtnClicked();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    js(study, QStringLiteral("document.getElementById('vod-math-100').click()"));
    // The replay does not open at once: with a lesson running the client asks first, and Enter is
    // sent only when the question has the focus.
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    QTRY_VERIFY(QApplication::activeModalWidget()->isActiveWindow());
    key(QStringLiteral("Return"));
    QWebEngineView *replay = nullptr;
    // The old lesson's view may still be there for a moment, so a view that differs from it is
    // waited for. `lesson` may be deleted by now; it is compared as an address and not used again.
    QTRY_VERIFY_WITH_TIMEOUT((replay = m_window->liveRoomPage()->view()) != nullptr && replay != lesson, 10000);
    waitForBridge(replay);
    QTRY_COMPARE_WITH_TIMEOUT(js(replay, QStringLiteral("document.body.dataset.media")).toString(),
                              QStringLiteral("playing"), 15000);
    QCOMPARE(js(replay, QStringLiteral("document.body.dataset.autoplay")).toString(), QStringLiteral("played"));
    // The replay uses no device, so a sign still showing would mean that the ended lesson kept its
    // microphone.
    QTRY_COMPARE_WITH_TIMEOUT(titleIndicator(), QString(), 5000);

    // Back: Ctrl+W asks to end the replay, as a switch does; Enter ends it
    // and the study centre has the keys.
    key(QStringLiteral("ctrl+w"));
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    QTRY_VERIFY(QApplication::activeModalWidget()->isActiveWindow());
    QCOMPARE(QApplication::activeModalWidget()->windowTitle(), QStringLiteral("结束课程"));
    key(QStringLiteral("Return"));
    // A null view is how the live room shows that nothing is open; the tab's button must be hidden
    // with it.
    QTRY_VERIFY(m_window->liveRoomPage()->view() == nullptr);
    QVERIFY(!m_window->liveTabButton()->isVisible());
    // `study` was fetched before the replay and is still used here: the study centre keeps its
    // view while lessons come and go.
    QTRY_VERIFY(study->hasFocus() || study->isAncestorOf(QApplication::focusWidget()));
}

// The engine reads these flags when it starts, so they are set before runEngineTest() creates the
// application. The second run under the demo service passes through here again and sets the same
// value.
int main(int argc, char **argv)
{
    // The engine's own stand-ins for a camera and a microphone; its
    // questions go to the client as they would on a student's machine.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream");
    return runEngineTest<TestLessonMedia>(argc, argv);
}

#include "tst_lessonmedia.moc"
