/*
 * Runs the client program as a separate process on a virtual screen of a chosen size and checks
 * where its window stands and what it saves on quitting. A test starts a desktop, gives the client
 * a throwaway home folder, waits for its window, compares the frame with an expected rectangle and
 * ends the client through its own quit prompt. Clicks are aimed by arithmetic from the window's
 * frame, so the layout constants below must match the client's title bar and prompt. The window
 * state file in the home folder is what carries geometry from one run to the next, and it has to
 * be checked or reused only after the client has exited.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "desktop.h"

namespace {

// The title bar as the client lays it out, in logical pixels from the
// window's top-left: a 4 px band around the content unless maximised, then
// the 48 px bar with the 43 px wide buttons, 6 px apart, at its right end.
const double titleBarCentreY = 24;
// Half of a 43 px button: the close button's centre lies 21.5 px in from the right end of the bar.
const double closeFromRight = 21.5;
// One button and one gap further left, 43 + 6 = 49, which gives 70.5 here and 119.5 for the
// minimise button.
const double maxFromRight = closeFromRight + 49;
const double minFromRight = maxFromRight + 49;
// The quit prompt's OK button centre, from the prompt's top-left.
const QPointF quitOkCentre(156, 122);

// The validity check makes a rectangle of no size fail, so a window without a real geometry cannot
// pass as being on the screen.
bool inside(const QRect &inner, const QRect &outer)
{
    return inner.isValid() && outer.contains(inner);
}

// Writes a rectangle as "x,y wxh", for instance "43,24 1280x720", for failure messages.
QString text(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Compares the four edges separately, each within the slack, which absorbs rounding at fractional
// scales. Position and size are both covered, though a width may differ by up to 4 px when the
// left and right edges are each off by 2 in opposite directions.
bool near(const QRect &a, const QRect &b, int slack = 2)
{
    return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack
        && std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

} // namespace

// The real client on screens of many sizes and scales, under a real window
// manager, driven by real clicks.
class TestWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void fitsTheScreen_data();
    void fitsTheScreen();
    void comesBackWhereLeft_data();
    void comesBackWhereLeft();
    void storedGeometryIsKeptOnScreen_data();
    void storedGeometryIsKeptOnScreen();
    void plantedLinkIsReplacedAtQuit();

private:
    // One user's folders, deleted with the object. The tests declare it before their QProcess, so
    // the process is destroyed first and the folders outlive the client.
    struct User {
        QTemporaryDir home;
        QTemporaryDir runtime;
        // This path holds only because startClient() points HOME at this folder and removes
        // XDG_CONFIG_HOME, which would otherwise take the place of ~/.config.
        QString stateFile() const { return home.filePath(QStringLiteral(".config/Zel/window.json")); }
    };

    static void startClient(QProcess &client, const Desktop &desktop, const User &user, double scale);
    static qulonglong waitForWindow(const Desktop &desktop, qint64 pid);
    static QPointF button(const QRect &frame, double scale, double fromRight, bool maximised);
    static void quitThroughPrompt(const Desktop &desktop, QProcess &client, qulonglong window, double scale,
                                  bool maximised);
};

// Checks in here return from this helper alone, so callers go on to verify that a window appeared.
void TestWindowFit::startClient(QProcess &client, const Desktop &desktop, const User &user, double scale)
{
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("HOME"), user.home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), user.runtime.path());
    // The scale under test must be the only one in force: the two variables removed next could add
    // a factor from the tester's own session, and every computed click would miss.
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    // Nothing the client loads may leave the machine.
    for (const char *name : {"ZEL_WEB_ORIGIN", "ZEL_WEB_ORIGIN_TEST", "ZEL_API_ORIGIN", "ZEL_API_ORIGIN_TEST"})
        env.insert(QLatin1String(name), QStringLiteral("http://127.0.0.1:9"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is discarded, while standard error stays on its own pipe because
    // storedGeometryIsKeptOnScreen() looks for log lines there.
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start(QStringLiteral(ZEL_CLIENT), QStringList());
    QVERIFY2(client.waitForStarted(), qPrintable(client.errorString()));
}

// Polls every 100 ms for up to 30 seconds and returns 0 when no window came, so callers must check
// the result before using it as a window id.
qulonglong TestWindowFit::waitForWindow(const Desktop &desktop, qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const QList<qulonglong> windows = desktop.visibleWindows(pid);
        // Being visible is not enough: the "Normal" state shows that the window manager has taken
        // charge of the window.
        if (!windows.isEmpty() && desktop.wmState(windows.first()) == QLatin1String("Normal"))
            return windows.first();
        QTest::qWait(100);
    }
    return 0;
}

// Turns a logical offset from the right end of the title bar into a screen position. The frame is
// already in device pixels, so only the offsets are scaled. With a frame at 0,0 of 1280x720, scale
// 1 and not maximised, the close button is at x = 1280 - (4 + 21.5) = 1254.5 and y = 4 + 24 = 28.
QPointF TestWindowFit::button(const QRect &frame, double scale, double fromRight, bool maximised)
{
    // A maximised window has no band, so a wrong flag shifts the click by 4 logical pixels both
    // ways.
    const double band = maximised ? 0 : 4;
    return QPointF(frame.left() + frame.width() - scale * (band + fromRight),
                   frame.top() + scale * (band + titleBarCentreY));
}

// Clicks the close button, finds the prompt, accepts it and requires a clean exit. `maximised`
// must describe the window as it is now, not as it started. A failed check returns only from here,
// so a caller with more steps has to ask QTest::currentTestFailed().
void TestWindowFit::quitThroughPrompt(const Desktop &desktop, QProcess &client, qulonglong window, double scale,
                                      bool maximised)
{
    desktop.click(button(desktop.geometry(window), scale, closeFromRight, maximised));
    qulonglong prompt = 0;
    // The prompt is recognised as the client's visible window that is not the main one. The lambda
    // runs again on each try, and the assignment keeps the id for the steps below.
    QTRY_VERIFY_WITH_TIMEOUT((prompt = [&] {
                                 for (qulonglong w : desktop.visibleWindows(client.processId()))
                                     if (w != window)
                                         return w;
                                 return qulonglong(0);
                             }()) != 0,
                             10000);
    // The close button must only ask; the client may not quit before the prompt is answered.
    QCOMPARE(client.state(), QProcess::Running);
    // Mapped is not yet placed: wait until the prompt stands still.
    QRect promptFrame;
    QTRY_VERIFY_WITH_TIMEOUT((promptFrame = desktop.geometry(prompt)).width() > 0
                                 && desktop.wmState(prompt) == QLatin1String("Normal"),
                             10000);
    QTest::qWait(300);
    // Read again after the pause, since the window manager may have moved the prompt after the
    // first reading and the click is computed from this frame.
    promptFrame = desktop.geometry(prompt);
    QVERIFY2(inside(promptFrame, desktop.workArea()), qPrintable(text(promptFrame)));
    desktop.click(QPointF(promptFrame.left() + scale * quitOkCentre.x(), promptFrame.top() + scale * quitOkCentre.y()));
    // Waiting for the exit also lets callers read the state file, or start a second client on it,
    // without racing the first one.
    QVERIFY(client.waitForFinished(15000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
}

// With the whole screen as work area, the first three rows are too small for 1280x720 logical
// pixels. 1920x1080 at 1.5 is an exact fit (1280 * 1.5 = 1920, 720 * 1.5 = 1080), and the last row
// leaves room around the window.
void TestWindowFit::fitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("scale");
    QTest::newRow("1024x768 @1") << QSize(1024, 768) << 1.0;
    QTest::newRow("1366x768 @1.25") << QSize(1366, 768) << 1.25;
    QTest::newRow("1600x1000 @2") << QSize(1600, 1000) << 2.0;
    QTest::newRow("1920x1080 @1.5") << QSize(1920, 1080) << 1.5;
    QTest::newRow("3840x2160 @2") << QSize(3840, 2160) << 2.0;
}

// The window opens at 1280x720, centred, where that fits; where it does not
// it opens maximised, and restoring gives it the size that fits, centred and
// wholly on the screen. Its three buttons do what they say.
void TestWindowFit::fitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(double, scale);
    Desktop desktop;
    QVERIFY2(desktop.start(screen), "Xvfb or openbox did not start (scripts/setup installs them)");
    const QRect work = desktop.workArea();
    User user;
    QProcess client;
    startClient(client, desktop, user, scale);
    const qulonglong window = waitForWindow(desktop, client.processId());
    QVERIFY(window);

    // The limit is applied in logical pixels and the result scaled back to device pixels. A
    // 1366x768 work area at 1.25 is 1092.8x614.4 logical, below 1280x720 both ways, so 1366x768 is
    // expected; 1024x768 at 1 gives 1024x720.
    const QSize expected(qRound(std::min(1280.0, work.width() / scale) * scale),
                         qRound(std::min(720.0, work.height() / scale) * scale));
    // Strictly greater, so that an exact fit counts as fitting and the window is expected to open
    // unmaximised.
    const bool tooSmall = 1280.0 * scale > work.width() || 720.0 * scale > work.height();
    QRect frame;
    if (tooSmall) {
        // The assignment inside the condition refreshes `frame` on each try, so the clicks that
        // follow use the geometry that passed.
        QTRY_VERIFY2_WITH_TIMEOUT(near(frame = desktop.geometry(window), work), qPrintable(text(frame)), 10000);
        // Maximised as the window manager sees it, so that restore changes it.
        const QString state = desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                                    QStringLiteral("_NET_WM_STATE")});
        QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT")), qPrintable(state));
        desktop.click(button(frame, scale, maxFromRight, true));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(inside(frame = desktop.geometry(window), work), qPrintable(text(frame)), 10000);
    // Two pixels of tolerance cover rounding between logical and device sizes.
    QVERIFY2(std::abs(frame.width() - expected.width()) <= 2 && std::abs(frame.height() - expected.height()) <= 2,
             qPrintable(text(frame)));
    // Centred: the gaps on opposite sides match.
    QVERIFY2(std::abs((frame.left() - work.left()) - (work.right() - frame.right())) <= 3, qPrintable(text(frame)));
    QVERIFY2(std::abs((frame.top() - work.top()) - (work.bottom() - frame.bottom())) <= 3, qPrintable(text(frame)));

    // The window is restored by now on both paths, hence the band is counted in.
    desktop.click(button(frame, scale, minFromRight, false));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.wmState(window), QStringLiteral("Iconic"), 10000);
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
    QTRY_COMPARE_WITH_TIMEOUT(desktop.wmState(window), QStringLiteral("Normal"), 10000);
    // Coming back from the minimised state may place the window anew, so the frame is read again
    // before the next click.
    QTRY_VERIFY2_WITH_TIMEOUT(inside(frame = desktop.geometry(window), work), qPrintable(text(frame)), 10000);

    desktop.click(button(frame, scale, maxFromRight, false));
    QTRY_VERIFY2_WITH_TIMEOUT(near(frame = desktop.geometry(window), work), qPrintable(text(frame)), 10000);

    // The last click left the window maximised, so the close button is looked for without the
    // band.
    quitThroughPrompt(desktop, client, window, scale, true);
}

void TestWindowFit::comesBackWhereLeft_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("maximised");
    QTest::newRow("moved and resized @1") << 1.0 << false;
    QTest::newRow("moved and resized @1.5") << 1.5 << false;
    QTest::newRow("maximised @1") << 1.0 << true;
}

// The student moves and resizes the window (and maybe maximises it), quits,
// and finds it as it was at the next start.
void TestWindowFit::comesBackWhereLeft()
{
    QFETCH(double, scale);
    QFETCH(bool, maximised);
    Desktop desktop;
    QVERIFY(desktop.start(QSize(1920, 1080)));
    const QRect work = desktop.workArea();
    User user;
    // Chosen in logical pixels and scaled: at 1.5 it is 225,135 1350x900, which still ends inside
    // 1920x1080. The default size fits this screen at both scales too, so the client starts
    // unmaximised and can be resized directly.
    const QRect left(qRound(150 * scale), qRound(90 * scale), qRound(900 * scale), qRound(600 * scale));

    QProcess first;
    startClient(first, desktop, user, scale);
    qulonglong window = waitForWindow(desktop, first.processId());
    QVERIFY(window);
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(window),
                                            QString::number(left.width()), QString::number(left.height())});
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(window),
                                            QString::number(left.x()), QString::number(left.y())});
    QRect frame;
    // Both requests must have taken effect before the window is maximised or closed, or another
    // geometry would be the one remembered.
    QTRY_VERIFY2_WITH_TIMEOUT(near(frame = desktop.geometry(window), left), qPrintable(text(frame)), 10000);
    if (maximised) {
        desktop.click(button(frame, scale, maxFromRight, false));
        QTRY_VERIFY2_WITH_TIMEOUT(near(frame = desktop.geometry(window), work), qPrintable(text(frame)), 10000);
    }
    quitThroughPrompt(desktop, first, window, scale, maximised);
    // A failure in the helper does not end this test by itself; without this return a second
    // client would start while the first might still be running.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo::exists(user.stateFile()));

    QProcess second;
    // The same user and scale as before, so this run finds the state file that the first one left.
    startClient(second, desktop, user, scale);
    window = waitForWindow(desktop, second.processId());
    QVERIFY(window);
    if (maximised) {
        QTRY_VERIFY2_WITH_TIMEOUT(near(frame = desktop.geometry(window), work), qPrintable(text(frame)), 10000);
        // Restoring brings back the size it had before it was maximised.
        desktop.click(button(frame, scale, maxFromRight, true));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(near(frame = desktop.geometry(window), left), qPrintable(text(frame)), 10000);
    // Not maximised in any row by now: the maximised row was restored by the click above.
    quitThroughPrompt(desktop, second, window, scale, false);
}

// Each row holds the raw bytes of the state file, the frame they should lead to and the log line
// to expect; an empty line means that the log is not checked.
void TestWindowFit::storedGeometryIsKeptOnScreen_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QRect>("expected");
    // The default gaps are (1366 - 1280) / 2 = 43 and (768 - 720) / 2 = 24.
    QTest::addColumn<QString>("logLine");
    // On a 1366x768 screen at scale 1: the default is 1280x720, centred.
    const QRect fallback(43, 24, 1280, 720);
    // The size is kept and the position pulled to the nearest place that fits: x from 3000 to 1366
    // - 900 = 466, y from -2000 to 0.
    QTest::newRow("on a monitor that is gone")
        << QByteArray(R"({"x": 3000, "y": -2000, "width": 900, "height": 600, "maximized": false})")
        << QRect(1366 - 900, 0, 900, 600) << QString();
    // The size is cut to the screen first, which leaves 0,0 as the only position.
    QTest::newRow("larger than today's screen")
        << QByteArray(R"({"x": -50, "y": 40, "width": 2500, "height": 1400, "maximized": false})")
        << QRect(0, 0, 1366, 768) << QString();
    // Only x is off the screen, so y must stay at 100.
    QTest::newRow("half off the left edge")
        << QByteArray(R"({"x": -400, "y": 100, "width": 800, "height": 600, "maximized": false})")
        << QRect(0, 100, 800, 600) << QString();
    QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n\x1a\n garbage") << fallback
                              << QStringLiteral("window state: not a JSON object, ignored:");
    QTest::newRow("cut short") << QByteArray(R"({"x": 10, "y": 10, "wid)") << fallback
                               << QStringLiteral("window state: not a JSON object, ignored:");
    // This parses as an object, so it gets past the first check and is refused for the string in
    // x.
    QTest::newRow("wrong types")
        << QByteArray(R"({"x": "10", "y": 10, "width": 900, "height": 600, "maximized": false})") << fallback
        << QStringLiteral("window state: damaged values, ignored:");
    // Both are proper JSON numbers, yet 1e300 fits no integer and a height cannot be negative.
    QTest::newRow("absurd size")
        << QByteArray(R"({"x": 0, "y": 0, "width": 1e300, "height": -5, "maximized": false})") << fallback
        << QStringLiteral("window state: damaged values, ignored:");
    QTest::newRow("empty") << QByteArray() << fallback << QStringLiteral("window state: not a JSON object, ignored:");
}

// What is stored is clamped to today's screen; a damaged file gives the
// default geometry and a debug line, and the client runs on.
void TestWindowFit::storedGeometryIsKeptOnScreen()
{
    QFETCH(QByteArray, stored);
    QFETCH(QRect, expected);
    QFETCH(QString, logLine);
    Desktop desktop;
    QVERIFY(desktop.start(QSize(1366, 768)));
    User user;
    // The client has not run for this user yet, and opening a file for writing does not create its
    // folders.
    QVERIFY(QDir().mkpath(QFileInfo(user.stateFile()).absolutePath()));
    QFile file(user.stateFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(stored), qint64(stored.size()));
    // Closing flushes the bytes, so the client cannot meet a half-written file.
    file.close();

    QProcess client;
    startClient(client, desktop, user, 1.0);
    const qulonglong window = waitForWindow(desktop, client.processId());
    QVERIFY(window);
    QRect frame;
    QTRY_VERIFY2_WITH_TIMEOUT(near(frame = desktop.geometry(window), expected), qPrintable(text(frame)), 10000);
    if (!logLine.isEmpty()) {
        QString log;
        // Each read drains the pipe, so the pieces are collected in `log`; a line that arrives in
        // two parts is still found.
        QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromUtf8(client.readAllStandardError())).contains(logLine),
                                  qPrintable(log), 10000);
    }
    quitThroughPrompt(desktop, client, window, 1.0, false);
}

// A link planted where window.json goes: the client reads through it (it
// points at no window state) and at quit replaces it with its own file; the
// file it named is as it was.
void TestWindowFit::plantedLinkIsReplacedAtQuit()
{
    Desktop desktop;
    QVERIFY(desktop.start(QSize(1366, 768)));
    User user;
    QVERIFY(QDir().mkpath(QFileInfo(user.stateFile()).absolutePath()));
    QTemporaryDir elsewhere;
    const QString notes = elsewhere.filePath(QStringLiteral("notes.txt"));
    const QByteArray content("the student's own notes\n");
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    // The second argument is the link's own name: window.json becomes a link to the notes.
    QVERIFY(QFile::link(notes, user.stateFile()));

    QProcess client;
    startClient(client, desktop, user, 1.0);
    const qulonglong window = waitForWindow(desktop, client.processId());
    QVERIFY(window);
    // The notes hold no window state, so the client opens at the default size, which fits this
    // screen unmaximised.
    quitThroughPrompt(desktop, client, window, 1.0, false);

    QFile file(notes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Had the client written through the link, its state would now stand in place of this text.
    QCOMPARE(file.readAll(), content);
    const QFileInfo state(user.stateFile());
    // Checked apart from isFile(), which follows links and would be true for a link to the notes
    // as well.
    QVERIFY(!state.isSymLink());
    QVERIFY(state.isFile());
    QFile saved(user.stateFile());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Anything that is not a JSON object yields an empty one here, so finding the key shows that
    // the client really saved its state.
    QVERIFY(QJsonDocument::fromJson(saved.readAll()).object().contains(QStringLiteral("width")));
}

// The test needs no display of its own, only an event loop for its waits; the windows belong to
// the client process.
QTEST_GUILESS_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
