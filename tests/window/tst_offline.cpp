#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>
#include <vector>

#include <signal.h>

#include "appoption.h"
#include "demoservice.h"
#include "enginetestmain.h"
#include "faultserver.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "page_liveroom.h"
#include "page_studycenter.h"
#include "pagesteps.h"
#include "startup.h"
#include "webchannelobj.h"

// The real window against the demo service, which the tests stop, start
// again on the same ports, or switch to answering 503.
class TestOffline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void studyCentreComesBack_data();
    void studyCentreComesBack();
    void lessonReconnects();
    void serviceAnswerStays();
    void retryFromTheKeyboard();
    void lessonHostThatStalls_data();
    void lessonHostThatStalls();
    void signInSurvives_data();
    void signInSurvives();
    void refreshDuringCut();
    void refreshNotLost();
    void updateCheckWhenTheServiceIsBack();

private:
    // The service stopped and its web port taken by a listener that never
    // answers: a link that went silent.
    bool cutLink(FaultServer *silent);
    bool pressKey(const QString &key);
    QLabel *linkNotice() const;
    void openWindow();
    // Waits until the view shows the offline page; returns its kind.
    QString waitForOfflinePage(QWebEngineView *view, int timeoutMs = 20000);
    bool serviceUp();
    bool serviceDown();
    bool setMaintenance(bool on);

    std::unique_ptr<MainWindow> m_window;
    QString m_state;
    QString m_webOrigin;
};

namespace {

const char offlineLine[] = "cpp: page failed to load, showing the offline page:";

} // namespace

void TestOffline::initTestCase()
{
    m_state = DemoService::currentStateDir();
    QVERIFY2(!m_state.isEmpty(), "runs under the demo service");
    m_webOrigin = qEnvironmentVariable("ZEL_WEB_ORIGIN");
    AppOption::init();
    AppOption().setValue(QStringLiteral("dev_en_on"), QStringLiteral("0"));
    LogCapture::install();
}

void TestOffline::cleanup()
{
    m_window.reset();
    QTest::qWait(100);
    // Whatever a test left broken, the next one starts with a healthy service.
    QVERIFY(setMaintenance(false));
    QVERIFY(serviceUp());
}

bool TestOffline::serviceUp()
{
    // Keeps its ports: the client holds the origins from its start.
    const QString script = QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/demo-service");
    QFile pid(m_state + QStringLiteral("/nginx.pid"));
    if (pid.exists() && QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"),
            QStringLiteral("kill -0 $(cat '%1')").arg(pid.fileName())}) == 0)
        return true;
    QProcess start;
    start.start(script, {QStringLiteral("start"), m_state});
    if (!start.waitForFinished(60000) || start.exitCode() != 0)
        return false;
    return start.readAllStandardOutput().contains("ZEL_WEB_ORIGIN=" + m_webOrigin.toUtf8());
}

bool TestOffline::serviceDown()
{
    const QString script = QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/demo-service");
    return QProcess::execute(script, {QStringLiteral("stop"), m_state}) == 0;
}

bool TestOffline::setMaintenance(bool on)
{
    QFile flag(m_state + QStringLiteral("/maintenance"));
    if (!on)
        return !flag.exists() || flag.remove();
    return flag.open(QIODevice::WriteOnly);
}

void TestOffline::openWindow()
{
    m_window = std::make_unique<MainWindow>(nullptr);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(m_window->studyCenterPage() != nullptr);
    QTRY_VERIFY(m_window->studyCenterPage()->view() != nullptr);
}

QString TestOffline::waitForOfflinePage(QWebEngineView *view, int timeoutMs)
{
    const QString probe = QStringLiteral(
        "document.body && document.body.dataset.page === 'offline' ? document.body.dataset.kind : ''");
    QString kind;
    const bool shown = QTest::qWaitFor([&] {
        kind = js(view, probe).toString();
        return !kind.isEmpty();
    }, timeoutMs);
    return shown ? kind : QString();
}

void TestOffline::studyCentreComesBack_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("service stopped") << true << "unreachable" << "无法连接到服务";
    QTest::newRow("service answers 503") << false << "error" << "HTTP 503";
}

void TestOffline::studyCentreComesBack()
{
    QFETCH(bool, stopped);
    QFETCH(QString, kind);
    QFETCH(QString, text);

    openWindow();
    QWebEngineView *view = m_window->studyCenterPage()->view();
    waitForBridge(view);

    QVERIFY(stopped ? serviceDown() : setMaintenance(true));
    const int shownBefore = LogCapture::count(QLatin1String(offlineLine));
    const int withheldBefore = LogCapture::count(QStringLiteral("cpp withheld from origin: \"qrc:\""));
    js(view, QStringLiteral("location.reload()"));

    QCOMPARE(waitForOfflinePage(view), kind);
    QCOMPARE(view->url().scheme(), QStringLiteral("qrc"));
    QVERIFY2(js(view, QStringLiteral("document.body.innerText")).toString().contains(text),
             qPrintable(js(view, QStringLiteral("document.body.innerText")).toString()));
    QCOMPARE(js(view, QStringLiteral("document.documentElement.lang")).toString(), QStringLiteral("zh-CN"));
    QCOMPARE(js(view, QStringLiteral("document.getElementById('retry').textContent")).toString(), QStringLiteral("重试"));
    QCOMPARE(js(view, QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("retry"));
    QCOMPARE(js(view, QStringLiteral("document.body.dataset.place")).toString(), QStringLiteral("study"));
    // A local document: the bridge is not offered to it.
    QCOMPARE(LogCapture::count(QStringLiteral("cpp withheld from origin: \"qrc:\"")), withheldBefore + 1);

    // While the service is down the view asks it again, without loading
    // anything: after the retries at 1 s and 3 s the page is the same one.
    QTest::qWait(3500);
    QCOMPARE(waitForOfflinePage(view, 0), kind);
    QCOMPARE(LogCapture::count(QLatin1String(offlineLine)), shownBefore + 1);
    QVERIFY(js(view, QStringLiteral("performance.now()")).toDouble() > 3000);

    // Back without a click, with the bridge: the later retries come every 5 s.
    const int reopenedBefore = LogCapture::count(QStringLiteral("cpp: service answers again, reopening"));
    QVERIFY(stopped ? serviceUp() : setMaintenance(false));
    waitForBridge(view, 10000);
    QCOMPARE(view->url().scheme(), QStringLiteral("http"));
    QCOMPARE(LogCapture::count(QStringLiteral("cpp: service answers again, reopening")), reopenedBefore + 1);
    js(view, QStringLiteral("cpp.setVodInfo('back from %1')").arg(kind));
    QTRY_COMPARE(WebChannelObj::instance()->getVodInfo(), QStringLiteral("back from %1").arg(kind));
}

void TestOffline::lessonReconnects()
{
    openWindow();
    QWebEngineView *lesson = openLesson(*m_window);
    QVERIFY(lesson);
    const QUrl lessonUrl = lesson->url();

    QVERIFY(serviceDown());
    js(lesson, QStringLiteral("location.reload()"));
    QCOMPARE(waitForOfflinePage(lesson), QStringLiteral("unreachable"));
    QCOMPARE(js(lesson, QStringLiteral("document.body.dataset.place")).toString(), QStringLiteral("lesson"));
    QVERIFY(js(lesson, QStringLiteral("document.getElementById('title').textContent")).toString().contains(
        QStringLiteral("正在重新连接")));

    QVERIFY(serviceUp());
    waitForBridge(lesson, 10000);
    QCOMPARE(lesson->url(), lessonUrl);
    QCOMPARE(js(lesson, QStringLiteral("document.body.dataset.localStorage")).toString(), QStringLiteral("off"));
    // The same view: the lesson came back in place.
    QCOMPARE(m_window->liveRoomPage()->view(), lesson);
}

void TestOffline::serviceAnswerStays()
{
    // A 404 fails the load just as a refused connection does, but it is the
    // service's own answer: it stays, with nothing retried.
    openWindow();
    QWebEngineView *view = m_window->studyCenterPage()->view();
    waitForBridge(view);
    const int shownBefore = LogCapture::count(QLatin1String(offlineLine));
    js(view, QStringLiteral("location.href = '/live/no-such-page.html'"));
    // The engine's request and the view's own question.
    QTRY_COMPARE_WITH_TIMEOUT(DemoService::accessLog(m_state, QStringLiteral("web"))
                                  .count(QLatin1String("GET /live/no-such-page.html")), 2, 10000);
    QTest::qWait(1500);
    QVERIFY(js(view, QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("404")));
    QCOMPARE(view->url().path(), QStringLiteral("/live/no-such-page.html"));
    QCOMPARE(LogCapture::count(QLatin1String(offlineLine)), shownBefore);
}

void TestOffline::retryFromTheKeyboard()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "needs xdotool");
    WindowManager windowManager;
    QVERIFY2(windowManager.start(), "needs openbox");

    // Down from the start: the first load fails.
    QVERIFY(serviceDown());
    openWindow();
    QWebEngineView *view = m_window->studyCenterPage()->view();
    QCOMPARE(waitForOfflinePage(view), QStringLiteral("unreachable"));
    const int shownBefore = LogCapture::count(QLatin1String(offlineLine));
    const int leftBefore = LogCapture::count(QStringLiteral("cpp: leaving the offline page for \"%1\"").arg(m_webOrigin));

    // A real key press on the focused button, through the X server.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {
        QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window->winId())}), 0);
    QTRY_VERIFY(m_window->isActiveWindow());
    QCOMPARE(js(view, QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("retry"));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);

    // The page goes back to the service at once, fails again and shows the
    // offline page again.
    QTRY_COMPARE(LogCapture::count(QStringLiteral("cpp: leaving the offline page for \"%1\"").arg(m_webOrigin)), leftBefore + 1);
    QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(QLatin1String(offlineLine)), shownBefore + 1, 10000);
    QCOMPARE(waitForOfflinePage(view), QStringLiteral("unreachable"));

    // F5 on the offline page tries the service's page, not the offline page.
    const int retriedBefore = LogCapture::count(QStringLiteral("cpp: retry from the offline page, reopening \"%1\"").arg(m_webOrigin));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F5")}), 0);
    QTRY_COMPARE(LogCapture::count(QStringLiteral("cpp: retry from the offline page, reopening \"%1\"").arg(m_webOrigin)), retriedBefore + 1);
    QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(QLatin1String(offlineLine)), shownBefore + 2, 10000);
    QCOMPARE(waitForOfflinePage(view), QStringLiteral("unreachable"));
}

void TestOffline::lessonHostThatStalls_data()
{
    QTest::addColumn<bool>("answersTheProbe");
    QTest::newRow("silent") << false;
    // A slow link, not a dead server: the page goes on loading.
    QTest::newRow("slow to the engine, answers the probe") << true;
}

void TestOffline::lessonHostThatStalls()
{
    QFETCH(bool, answersTheProbe);

    FaultServer host;
    QVERIFY(host.listen());
    host.setHandler([answersTheProbe](const FaultServer::Request &request) {
        FaultServer::Reply reply;
        const bool engine = request.header("User-Agent").contains("QtWebEngine");
        if (!answersTheProbe) {
            reply.silent = true;
            return reply;
        }
        reply.bytes = FaultServer::response(200, "OK", {{"Content-Type", "text/html"}},
                                            "<body data-page=\"slow\">a slow lesson</body>");
        // Past the view's patience for the engine's request.
        reply.delayMsec = engine ? 26000 : 0;
        return reply;
    });
    openWindow();
    QWebEngineView *study = m_window->studyCenterPage()->view();
    signIn(study);
    const int stalledBefore = LogCapture::count(QStringLiteral("cpp: page load stalled:"));
    const int shownBefore = LogCapture::count(QLatin1String(offlineLine));
    js(study, QStringLiteral("cpp.startLive('%1')").arg(host.url(QStringLiteral("/lesson"))));
    QWebEngineView *lesson = waitForLiveRoom(*m_window);
    QVERIFY(lesson);

    if (!answersTheProbe) {
        // The engine would wait for ever; the view gives up after 20 s and a
        // probe that gets nothing in 10 s either.
        QCOMPARE(waitForOfflinePage(lesson, 60000), QStringLiteral("timeout"));
        QCOMPARE(LogCapture::count(QStringLiteral("cpp: page load stalled:")), stalledBefore + 1);
        QCOMPARE(js(lesson, QStringLiteral("document.body.dataset.place")).toString(), QStringLiteral("lesson"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(js(lesson, QStringLiteral("document.body && document.body.dataset.page")).toString()
                                 == QLatin1String("slow"), 60000);
    QCOMPARE(LogCapture::count(QStringLiteral("cpp: page load stalled:")), stalledBefore);
    QCOMPARE(LogCapture::count(QLatin1String(offlineLine)), shownBefore);
    // The probe did ask, once.
    int probes = 0;
    for (const FaultServer::Request &request : host.requests())
        probes += request.target == "/lesson" && !request.header("User-Agent").contains("QtWebEngine") ? 1 : 0;
    QCOMPARE(probes, 1);
}

void TestOffline::signInSurvives_data()
{
    QTest::addColumn<QString>("loss");
    QTest::newRow("outage") << "outage";
    QTest::newRow("renderer killed") << "renderer";
}

// The study centre keeps its login in sessionStorage: coming back from an
// outage or a crashed renderer must not sign the student out.
void TestOffline::signInSurvives()
{
    QFETCH(QString, loss);
    openWindow();
    QWebEngineView *view = m_window->studyCenterPage()->view();
    signIn(view);
    QWebEnginePage *page = view->page();

    if (loss == QLatin1String("outage")) {
        QVERIFY(serviceDown());
        js(view, QStringLiteral("location.reload()"));
        QCOMPARE(waitForOfflinePage(view), QStringLiteral("unreachable"));
        QVERIFY(serviceUp());
    } else {
        const qint64 pid = page->renderProcessPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    }
    waitForBridge(view, 15000);
    QCOMPARE(js(view, QStringLiteral("sessionStorage.getItem('zel-student')")).toString(), QStringLiteral("alice"));
    QCOMPARE(js(view, QStringLiteral("document.getElementById('who').textContent")).toString(), QStringLiteral("同学：alice"));
    QTRY_VERIFY(js(view, QStringLiteral("!!document.querySelector('#live-math-101:enabled')")).toBool());
    QCOMPARE(view->url().fragment(), QStringLiteral("/study"));
    // The same page, brought back in place.
    QCOMPARE(view->page(), page);
}

bool TestOffline::cutLink(FaultServer *silent)
{
    if (!serviceDown())
        return false;
    silent->setSilent();
    return silent->listen(quint16(QUrl(m_webOrigin).port()));
}

bool TestOffline::pressKey(const QString &key)
{
    // Through the X server, as the student's keyboard.
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                         QString::number(m_window->winId())}) == 0
        && QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}) == 0;
}

QLabel *TestOffline::linkNotice() const
{
    return m_window->findChild<QLabel *>(QStringLiteral("linkNotice"));
}

// The link goes silent (nothing refuses, nothing answers) for some 12 s:
// the student's refresh says so within 5 s rather than after the 20 s stall
// bound, the window says that the link is down, and everything comes back
// by itself. Then, with nothing loading, the window still notices.
void TestOffline::refreshDuringCut()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "needs xdotool");
    WindowManager windowManager;
    QVERIFY2(windowManager.start(), "needs openbox");
    openWindow();
    QWebEngineView *view = m_window->studyCenterPage()->view();
    signIn(view);
    QVERIFY(linkNotice());
    QVERIFY(!linkNotice()->isVisible());

    const int downBefore = LogCapture::count(QStringLiteral("link: the service cannot be reached"));
    const int backBefore = LogCapture::count(QStringLiteral("link: the service answers again"));
    {
        FaultServer silent;
        QVERIFY(cutLink(&silent));
        const int shownBefore = LogCapture::count(QLatin1String(offlineLine));
        QVERIFY(pressKey(QStringLiteral("F5")));
        // Within 5 s, and a little for the key to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(QLatin1String(offlineLine)), shownBefore + 1, 5500);
        QCOMPARE(waitForOfflinePage(view), QStringLiteral("timeout"));
        QVERIFY(linkNotice()->isVisible());
        QCOMPARE(linkNotice()->text(), QStringLiteral("网络连接已断开，正在尝试重新连接…"));
        QCOMPARE(linkNotice()->mapTo(m_window.get(), QPoint()).y(),
                 m_window->findChild<QWidget *>(QStringLiteral("titleBar"))->geometry().bottom() + 1);
        QCOMPARE(LogCapture::count(QStringLiteral("link: the service cannot be reached")), downBefore + 1);
        QTest::qWait(12000 - 5500);
        QCOMPARE(waitForOfflinePage(view, 0), QStringLiteral("timeout"));
        QVERIFY(linkNotice()->isVisible());
    }
    QVERIFY(serviceUp());
    waitForBridge(view, 15000);
    QCOMPARE(js(view, QStringLiteral("document.getElementById('who').textContent")).toString(), QStringLiteral("同学：alice"));
    QTRY_VERIFY_WITH_TIMEOUT(!linkNotice()->isVisible(), 5000);
    QCOMPARE(LogCapture::count(QStringLiteral("link: the service answers again")), backBefore + 1);

    // Cut while the student only reads: no load notices it, the window does.
    {
        FaultServer silent;
        QVERIFY(cutLink(&silent));
        QTRY_VERIFY_WITH_TIMEOUT(linkNotice()->isVisible(), 30000);
        QCOMPARE(waitForOfflinePage(view, 0), QString());
    }
    QVERIFY(serviceUp());
    QTRY_VERIFY_WITH_TIMEOUT(!linkNotice()->isVisible(), 10000);
    QCOMPARE(js(view, QStringLiteral("document.body.dataset.bridge")).toString(), QStringLiteral("connected"));
}

// The refresh reaches a server that drops it (the link blinked) and that
// answers the view's own question just after: the refresh goes once more
// instead of leaving the old page as if nothing had been asked.
void TestOffline::refreshNotLost()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "needs xdotool");
    WindowManager windowManager;
    QVERIFY2(windowManager.start(), "needs openbox");
    openWindow();
    QWebEngineView *view = m_window->studyCenterPage()->view();
    waitForBridge(view);
    const QUrl shown = view->url();

    FaultServer blinking;
    QVERIFY(serviceDown());
    int engineRequests = 0;
    blinking.setHandler([&engineRequests](const FaultServer::Request &request) {
        FaultServer::Reply reply;
        if (request.header("User-Agent").contains("QtWebEngine") && ++engineRequests == 1) {
            reply.cutAfter = 0;
            return reply;
        }
        reply.bytes = FaultServer::response(200, "OK", {{"Content-Type", "text/html"}},
                                            "<body data-page=\"again\">loaded again</body>");
        return reply;
    });
    QVERIFY(blinking.listen(quint16(QUrl(m_webOrigin).port())));
    const int againBefore = LogCapture::count(QStringLiteral("cpp: the refresh did not get through, loading again:"));
    QVERIFY(pressKey(QStringLiteral("F5")));
    QTRY_COMPARE_WITH_TIMEOUT(js(view, QStringLiteral("document.body && document.body.dataset.page")).toString(),
                              QStringLiteral("again"), 10000);
    QCOMPARE(view->url(), shown);
    QCOMPARE(LogCapture::count(QStringLiteral("cpp: the refresh did not get through, loading again:")), againBefore + 1);
}

// Started while the service is down, the client asks about updates again
// once it is back, not only at the next start.
void TestOffline::updateCheckWhenTheServiceIsBack()
{
    QVERIFY(serviceDown());
    const QStringList check{QStringLiteral("GET /live/user/package")};
    const int checksBefore = DemoService::logLines(m_state, QStringLiteral("api"), check).size();
    const QString back = QStringLiteral("update check: the network is back, checking again");
    const int backBefore = LogCapture::count(back);
    // An hour: a floor of 15 s between checks, 75 s after a failure without
    // word of the network.
    qputenv("ZEL_UPDATE_CHECK_INTERVAL", "3600");
    openWindow();
    qunsetenv("ZEL_UPDATE_CHECK_INTERVAL");
    QCOMPARE(waitForOfflinePage(m_window->studyCenterPage()->view()), QStringLiteral("unreachable"));
    QTest::qWait(1000);
    QCOMPARE(DemoService::logLines(m_state, QStringLiteral("api"), check).size(), checksBefore);

    QVERIFY(serviceUp());
    QTRY_COMPARE_WITH_TIMEOUT(DemoService::logLines(m_state, QStringLiteral("api"), check).size(), checksBefore + 1, 25000);
    QCOMPARE(LogCapture::count(back), backBefore + 1);
    waitForBridge(m_window->studyCenterPage()->view(), 15000);
    // Once: the next is hours away.
    QTest::qWait(2000);
    QCOMPARE(DemoService::logLines(m_state, QStringLiteral("api"), check).size(), checksBefore + 1);
}

int main(int argc, char **argv)
{
    return runEngineTest<TestOffline>(argc, argv);
}

#include "tst_offline.moc"
