#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include "demoservice.h"

// The built Zel against the demo service: the login page loads, a student
// signs in and opens a lesson through the bridge, the window manager's close
// brings up the quit prompt, and confirming ends the process with 0. Then
// the same student with the keyboard alone, under a window manager.
class TestE2eClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void studentOpensALessonAndQuits();
    void studentUsesTheKeyboard();
    void updateDialogTakesKeys_data();
    void updateDialogTakesKeys();

private:
    void startWindowManager();
    void startClient();
    void signIn();
    QString waitForSecondWindow(const QString &mainWindow);
    int webLines(const QStringList &needles);
    void key(const QString &keys);
    QString logLine(const QString &site, const QStringList &needles, int timeoutMs = 30000);
    QJsonObject pageTarget(const QString &urlPart);
    QVariant evaluate(const QJsonObject &target, const QString &expression);
    QStringList visibleWindows();
    QString run(const QString &program, const QStringList &arguments);
    void screenshot(const QString &name);

    // The directories are declared before the processes, so they are destroyed after them:
    // QProcess ends a running child in its destructor, and only then are the folders removed under
    // it.
    QTemporaryDir m_state;
    // Home and working folder of each client started here, so what one client leaves behind is
    // seen by the next.
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    DemoService m_service;
    QProcess m_compositor;
    QProcess m_windowManager;
    // Reused by the tests one after another. It has to be finished before startClient() runs
    // again, because QProcess::start() only warns when its process is still running.
    QProcess m_client;
    QNetworkAccessManager m_network;
};

void TestE2eClient::initTestCase()
{
    QVERIFY(m_state.isValid() && m_home.isValid() && m_runtime.isValid());
    // A failed check in initTestCase() keeps Qt Test from running the test functions, so they can
    // rely on the service being up.
    QVERIFY(m_service.start(m_state.path()));
    // Translucent frameless windows need a compositor to look as they do on a desktop.
    m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
    // The result is not tested: without xcompmgr the run goes on, whereas startWindowManager()
    // insists on openbox.
    m_compositor.waitForStarted();
}

void TestE2eClient::cleanupTestCase()
{
    // Only a test that stopped at a failed check leaves a client here. It goes first, while the
    // window manager, the compositor and the service are still there for it; each state check
    // skips a process that was not started or has already ended.
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished();
    }
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        m_windowManager.waitForFinished();
    }
    if (m_compositor.state() != QProcess::NotRunning) {
        m_compositor.terminate();
        m_compositor.waitForFinished();
    }
    m_service.stop();
}

QString TestE2eClient::logLine(const QString &site, const QStringList &needles, int timeoutMs)
{
    // The site picks the access log, such as "web" or "web-test". Callers take an empty result to
    // mean that no such line turned up in time.
    return DemoService::waitForLogLine(m_state.path(), site, needles, timeoutMs);
}

QString TestE2eClient::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A helper that cannot start and one that runs over 20 seconds both give an empty string, the
    // same as one that prints nothing. The exit code is not looked at, so callers judge by the
    // text. Leaving the function ends a helper that overran.
    if (!process.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList TestE2eClient::visibleWindows()
{
    // xdotool prints one window id on each line, so two lines give a list of two. Without
    // SkipEmptyParts, no output would become a list with one empty id, and the callers that count
    // windows would see 1 instead of 0.
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(m_client.processId())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestE2eClient::screenshot(const QString &name)
{
    // Takes the whole screen, so prompts and the window manager's frames are in the picture too.
    // It is written to the build tree, and no check depends on it.
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                   QStringLiteral(ZEL_BINARY_DIR "/tests/e2e/") + name});
}

// The page's DevTools target, from the browser's remote-debugging endpoint.
QJsonObject TestE2eClient::pageTarget(const QString &urlPart)
{
    // Polls because the endpoint may not be up yet and the page may still be on its way to the
    // wanted address. The limit is tested between rounds only, so a last slow round can run past
    // the 30 seconds; after that the caller gets an empty object.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:9923/json"))));
        // A refused connection also counts as finished. Its empty body parses to an empty array,
        // the loop below finds nothing, and the next round starts 200 ms later.
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
            qWarning() << "remote debugging does not answer";
        const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
        reply->deleteLater();
        for (const QJsonValue &target : targets) {
            const QJsonObject object = target.toObject();
            // The first match wins. The address includes the fragment, so "/live/#/" finds the
            // study page on its login route as well as after signing in, while "lesson=math-101"
            // finds a lesson page.
            if (object.value(QStringLiteral("type")).toString() == QLatin1String("page")
                && object.value(QStringLiteral("url")).toString().contains(urlPart))
                return object;
        }
        QTest::qWait(200);
    }
    return QJsonObject();
}

QVariant TestE2eClient::evaluate(const QJsonObject &target, const QString &expression)
{
    // Each call opens a socket of its own and sends a single request, so the fixed id 1 cannot be
    // confused with an earlier one. A timeout gives an invalid QVariant, whose toBool() is false,
    // so a QTRY check around this call simply tries again.
    QWebSocket socket;
    socket.open(QUrl(target.value(QStringLiteral("webSocketDebuggerUrl")).toString()));
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
        return QVariant();
    QJsonObject answer;
    // Connected before the request goes out, so the answer cannot slip by. Protocol events carry
    // no id; toInt() makes that 0 and they are passed over.
    connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &message) {
        const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
        if (object.value(QStringLiteral("id")).toInt() == 1)
            answer = object;
    });
    // returnByValue asks for the value itself; without it an object would come back as a mere
    // reference that lives in the page.
    const QJsonObject request{
        {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
        {QStringLiteral("params"), QJsonObject{{QStringLiteral("expression"), expression},
                                               {QStringLiteral("returnByValue"), true}}}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    if (!QTest::qWaitFor([&] { return !answer.isEmpty(); }, 10000))
        return QVariant();
    socket.close();
    // The protocol nests the value twice:
    // {"id":1,"result":{"result":{"type":"boolean","value":true}}} comes out as true. A missing
    // level reads as an empty object, so an error answer yields no usable value instead of a
    // crash.
    return answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("result"))
        .toObject().value(QStringLiteral("value")).toVariant();
}

void TestE2eClient::startClient()
{
    // Starts from this process's own environment, which keeps DISPLAY and PATH; the service's
    // origins are then laid over it and replace variables of the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList keys = m_service.origins().keys();
    for (const QString &key : keys)
        env.insert(key, m_service.origins().value(key));
    // Keeps the client out of the real user's home and runtime folders.
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("ZEL_REMOTE_DEBUGGING"), QStringLiteral("1"));
    m_client.setProcessEnvironment(env);
    m_client.setWorkingDirectory(m_home.path());
    // The client's output goes straight to the test's own output, so it cannot be read back
    // through m_client.
    m_client.setProcessChannelMode(QProcess::ForwardedChannels);
    m_client.start(QStringLiteral(ZEL_CLIENT), QStringList());
    // A failed check in a helper returns from the helper only. The calling test is marked as
    // failed but goes on until one of its own checks stops it.
    QVERIFY2(m_client.waitForStarted(), qPrintable(m_client.errorString()));
}

void TestE2eClient::signIn()
{
    // Needs a study page that shows the login form, as after a start or a reload.
    const QJsonObject study = pageTarget(QStringLiteral("/live/#/"));
    QVERIFY(!study.isEmpty());
    // The page notes its bridge state in the body's dataset. The click has to wait for
    // "connected", because the reload cases call this while the new page may still be loading.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(study, QStringLiteral("document.body.dataset.bridge === 'connected'")).toBool(), 20000);
    // The closing "true" gives the script a plain value to return, as click() itself returns none.
    evaluate(study, QStringLiteral("document.getElementById('name').value = 'keys';"
                                   "document.getElementById('login-btn').click(); true"));
    // The "!!" turns the element, or null, into a boolean that can travel by value. An enabled
    // lesson button is the sign that the sign-in went through.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(study, QStringLiteral("!!document.querySelector('#live-math-101:enabled')")).toBool(), 10000);
}

// The window that came up beside the main window: a prompt.
QString TestE2eClient::waitForSecondWindow(const QString &mainWindow)
{
    // Filled by the lambda at each poll, so the list that ended the wait is still at hand for the
    // return. An empty string means that nothing but the main window showed up within 10 seconds.
    QStringList windows;
    const bool shown = QTest::qWaitFor([&] {
        windows = visibleWindows();
        windows.removeAll(mainWindow);
        return !windows.isEmpty();
    }, 10000);
    return shown ? windows.value(0) : QString();
}

// Lines of the web site's access log so far that hold every needle.
int TestE2eClient::webLines(const QStringList &needles)
{
    // Does not wait, unlike logLine(). Callers take this count before an action and poll until it
    // has grown.
    return int(DemoService::logLines(m_state.path(), QStringLiteral("web"), needles).size());
}

// A real press and release of each key, to the window that has the focus.
void TestE2eClient::key(const QString &keys)
{
    // Spaces separate key strokes and "+" joins a chord: "Tab Return" becomes two arguments
    // pressed in turn, "ctrl+q" stays one.
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")}
                                       + keys.split(QLatin1Char(' ')));
    // xdotool returns once the events are sent, so the client gets a moment to act on them.
    QTest::qWait(300);
}

void TestE2eClient::studentOpensALessonAndQuits()
{
    startClient();

    // The production login page, as the service saw it and as the page saw itself.
    QVERIFY(!logLine(QStringLiteral("web"), {QStringLiteral("GET /live/ ")}).isEmpty());
    // The route is percent-encoded in the log: "%23%2Flogin%3Frole%3Dstudent" is
    // "#/login?role=student".
    QVERIFY(!logLine(QStringLiteral("web"), {QStringLiteral("/live/api/report?page=index"),
                                             QStringLiteral("route=%23%2Flogin%3Frole%3Dstudent"),
                                             QStringLiteral("env=production"), QStringLiteral("bridge=1")}).isEmpty());
    // Comes after the waits above: an empty log proves something only once the client is known to
    // have loaded its page from the other site.
    QVERIFY(DemoService::accessLog(m_state.path(), QStringLiteral("web-test")).isEmpty());
    screenshot(QStringLiteral("e2e-login.png"));

    const QJsonObject study = pageTarget(QStringLiteral("/live/#/"));
    QVERIFY(!study.isEmpty());
    evaluate(study, QStringLiteral("document.getElementById('name').value = 'e2e';"
                                   "document.getElementById('login-btn').click(); true"));
    // The name typed above comes back in the page's own report, which ties the log line to this
    // sign-in.
    QVERIFY(!logLine(QStringLiteral("web"), {QStringLiteral("page=login"), QStringLiteral("student=e2e")}).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(study, QStringLiteral("!!document.querySelector('#live-math-101:enabled')")).toBool(), 10000);
    screenshot(QStringLiteral("e2e-study.png"));

    // The page's own button: setLiveInfo and startLive through qwebchannel.js.
    evaluate(study, QStringLiteral("document.getElementById('live-math-101').click(); true"));
    // This report is sent by the lesson page itself, so it shows that the page ran, not just that
    // it was fetched.
    const QString room = logLine(QStringLiteral("web"), {QStringLiteral("page=room"), QStringLiteral("lesson=math-101"),
                                                         QStringLiteral("bridge=1"), QStringLiteral("localStorage=off")});
    QVERIFY2(!room.isEmpty(), "the lesson page reports back");
    // Decoded, this is the start of a JSON object, {"lesson":"math-101", without the closing
    // brace, so further fields may follow.
    QVERIFY2(room.contains(QLatin1String("info=%7B%22lesson%22%3A%22math-101%22")), qPrintable(room));
    QTest::qWait(1000); // let the stage animate before the picture
    screenshot(QStringLiteral("e2e-lesson.png"));

    // The window manager's close (Alt+F4, the taskbar) brings up the prompt;
    // the window stays.
    QStringList windows = visibleWindows();
    // Has to hold before first() is taken, and makes sure that the second window seen below is
    // new.
    QCOMPARE(windows.size(), 1);
    const QString mainWindow = windows.first();
    // The script gets the window id and is expected to print nothing on standard output.
    QCOMPARE(run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZEL_SOURCE_DIR "/tests/e2e/wm-close.py"), mainWindow}),
             QString());
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), 2, 10000);
    windows = visibleWindows();
    // With the main window's id taken out, the one left is the prompt.
    windows.removeAll(mainWindow);
    const QString prompt = windows.first();
    screenshot(QStringLiteral("e2e-quit-prompt.png"));

    // "确定" lies at (120, 108, 72, 28) in the prompt.
    const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), prompt});
    // The start value -1 marks a line that did not come. Output with "X=640" and "Y=412" gives 640
    // and 412, since mid(2) drops the name and the equals sign; empty output leaves -1 and fails
    // the check below.
    int x = -1, y = -1;
    for (const QString &line : geometry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("X=")))
            x = line.mid(2).toInt();
        else if (line.startsWith(QLatin1String("Y=")))
            y = line.mid(2).toInt();
    }
    QVERIFY2(x >= 0 && y >= 0, qPrintable(geometry));
    QCOMPARE(m_client.state(), QProcess::Running);
    // The click goes to the middle of the button: 120 + 72 / 2 = 156 and 108 + 28 / 2 = 122. A
    // prompt at (640, 412) is thus clicked at (796, 534).
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x + 156), QString::number(y + 122),
                                    QStringLiteral("click"), QStringLiteral("1")});

    QVERIFY(m_client.waitForFinished(20000));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
}

void TestE2eClient::startWindowManager()
{
    // Both keyboard tests call this, and so does each data row; a window manager that is already
    // running is kept until cleanupTestCase().
    if (m_windowManager.state() == QProcess::Running)
        return;
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(m_windowManager.waitForStarted(), "needs openbox");
    // A started process does not manage windows yet. Once it does, this root property names a
    // window and xprop prints "window id"; before that the text is missing and the check is
    // repeated.
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                 .contains(QLatin1String("window id")), 10000);
}

void TestE2eClient::studentUsesTheKeyboard()
{
    startWindowManager();
    const QStringList index = {QStringLiteral("page=index"), QStringLiteral("bridge=1")};
    const int indexReports = webLines(index);
    startClient();
    QTRY_VERIFY_WITH_TIMEOUT(webLines(index) > indexReports, 30000);
    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), 1, 10000);
    const QString mainWindow = visibleWindows().first();
    QCOMPARE(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), mainWindow}), QStringLiteral("Zel直播课堂"));
    // A click on the logo, as a student brings the window forward.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow, QStringLiteral("60"),
                                    QStringLiteral("24"), QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(500);

    // Ctrl+Q asks; Tab shows the focus on "取消"; Escape cancels.
    key(QStringLiteral("ctrl+q"));
    QString prompt = waitForSecondWindow(mainWindow);
    QVERIFY2(!prompt.isEmpty(), "Ctrl+Q brings the quit prompt");
    QCOMPARE(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), prompt}), QStringLiteral("退出客户端"));
    screenshot(QStringLiteral("keys-quit-prompt.png"));
    key(QStringLiteral("Tab"));
    screenshot(QStringLiteral("keys-quit-prompt-tab.png"));
    key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), 1, 10000);
    QCOMPARE(m_client.state(), QProcess::Running);

    // F5 and Ctrl+R each load the study centre again.
    const auto studyLoads = [this] { return webLines({QStringLiteral("\"GET /live/ ")}); };
    for (const char *keys : {"F5", "ctrl+r"}) {
        const int before = studyLoads();
        key(QLatin1String(keys));
        QTRY_COMPARE_WITH_TIMEOUT(studyLoads(), before + 1, 10000);
    }
    signIn();

    // A lesson, then another: the student is asked. Tab and Enter answer
    // "取消", and the first lesson stays.
    const QStringList math = {QStringLiteral("page=room"), QStringLiteral("lesson=math-101")};
    const QStringList english = {QStringLiteral("page=room"), QStringLiteral("lesson=eng-204"), QStringLiteral("bridge=1")};
    const int mathReports = webLines(math);
    const int englishReports = webLines(english);
    QJsonObject study = pageTarget(QStringLiteral("/live/#/"));
    evaluate(study, QStringLiteral("document.getElementById('live-math-101').click(); true"));
    QTRY_VERIFY_WITH_TIMEOUT(webLines(math) > mathReports, 20000);
    evaluate(study, QStringLiteral("document.getElementById('live-eng-204').click(); true"));
    prompt = waitForSecondWindow(mainWindow);
    QVERIFY2(!prompt.isEmpty(), "another lesson asks first");
    QCOMPARE(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), prompt}), QStringLiteral("切换课程"));
    screenshot(QStringLiteral("keys-switch-prompt.png"));
    key(QStringLiteral("Tab Return"));
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), 1, 10000);
    QTest::qWait(1000);
    QCOMPARE(webLines(english), englishReports);
    QVERIFY(!pageTarget(QStringLiteral("lesson=math-101")).isEmpty());

    // Asked again, Space on the focused "确定" opens the new lesson.
    evaluate(study, QStringLiteral("document.getElementById('live-eng-204').click(); true"));
    QVERIFY(!waitForSecondWindow(mainWindow).isEmpty());
    key(QStringLiteral("space"));
    QTRY_VERIFY_WITH_TIMEOUT(webLines(english) > englishReports, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), 1, 10000);
    QTest::qWait(1000);
    screenshot(QStringLiteral("keys-second-lesson.png"));

    // F5 in the live room reloads the lesson.
    const int reports = webLines(english);
    key(QStringLiteral("F5"));
    QTRY_COMPARE_WITH_TIMEOUT(webLines(english), reports + 1, 20000);

    // Ctrl+Q during the lesson: the prompt says that it ends the lesson, and
    // Enter presses its focused 取消; Tab and Enter quit, with 0.
    key(QStringLiteral("ctrl+q"));
    QVERIFY(!waitForSecondWindow(mainWindow).isEmpty());
    screenshot(QStringLiteral("keys-quit-in-lesson.png"));
    key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), 1, 10000);
    QTest::qWait(500);
    QCOMPARE(m_client.state(), QProcess::Running);
    key(QStringLiteral("ctrl+q"));
    QVERIFY(!waitForSecondWindow(mainWindow).isEmpty());
    key(QStringLiteral("Tab Return"));
    // It may have ended while the key was typed.
    QTRY_VERIFY_WITH_TIMEOUT(m_client.state() == QProcess::NotRunning, 20000);
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
}

void TestE2eClient::updateDialogTakesKeys_data()
{
    // The type is handed to the service's offer tool, keys to key(), and closes says whether those
    // keys must shut the dialog.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("closes");
    QTest::newRow("tip, Escape") << "tip" << "Escape" << true;
    // While it downloads, the action on offer is "取消".
    QTest::newRow("tip, Return") << "tip" << "Return" << true;
    // All three keys are pressed in one go, the keypad's Enter included, and none of them may shut
    // the dialog.
    QTest::newRow("force, Escape and Return") << "force" << "Escape Return KP_Enter" << false;
}

// The update dialog as the service offers it, answered with real keys.
void TestE2eClient::updateDialogTakesKeys()
{
    QFETCH(QString, type);
    QFETCH(QString, keys);
    QFETCH(bool, closes);
    startWindowManager();
    const QString offer = QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/update/offer");
    // The offer has to be in place before startClient(), as the dialog is expected right after the
    // start.
    QCOMPARE(QProcess::execute(offer, {m_state.path(), type}), 0);
    // Takes the offer back on each way out, also when a failed check returns early; otherwise the
    // next client would meet the dialog as well.
    const auto noOffer = qScopeGuard([&] { QProcess::execute(offer, {m_state.path(), QStringLiteral("none")}); });
    // The download starts afresh each time.
    QDir(m_home.filePath(QStringLiteral("ZEL"))).removeRecursively();

    startClient();
    // The main window and the dialog, which the task bar names by its title.
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), 2, 20000);
    QString dialog;
    // The order of the ids says nothing about which window is which, so the dialog is found by its
    // title.
    for (const QString &window : visibleWindows()) {
        if (run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}) == QStringLiteral("版本更新"))
            dialog = window;
    }
    QVERIFY(!dialog.isEmpty());
    // The stand-in installer takes about nine seconds to arrive: the keys come first.
    QTest::qWait(1000);
    screenshot(QStringLiteral("keys-update-%1.png").arg(type));
    key(keys);
    if (closes) {
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), 1, 10000);
    } else {
        // As above, a second for an unwanted close to happen before the dialog is looked up by its
        // id.
        QTest::qWait(1000);
        QVERIFY(visibleWindows().contains(dialog));
    }
    QCOMPARE(m_client.state(), QProcess::Running);
    // Killing it avoids the quit prompt, and waiting lets the next row start the same QProcess
    // again.
    m_client.kill();
    m_client.waitForFinished();
}

// A QCoreApplication is enough here, since the windows belong to the client's process.
QTEST_GUILESS_MAIN(TestE2eClient)
#include "tst_e2e_client.moc"
