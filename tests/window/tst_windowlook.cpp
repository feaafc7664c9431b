#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop.h"

namespace {

// A wallpaper that no part of the client paints.
const QColor backdrop(0x33, 0x99, 0xCC);
const QColor titleBarColour(0x31, 0x3B, 0x44);
// The band's faint black (alpha 10) over a white desktop: what the band
// shows where nothing blends.
const QColor opaqueBand(245, 245, 245);
const QColor borderColour(0x18, 0x83, 0xD7);
// Room on the left of a centred 1280 px window for a 400 px prompt.
const QSize wideScreen(2400, 1400);
const QList<QSize> hicolorSizes = {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32),
                                   QSize(48, 48), QSize(64, 64), QSize(128, 128), QSize(256, 256)};

// From the window's top-left, in logical pixels (see tst_windowfit).
const double titleBarCentreY = 4 + 24;
const double closeFromRight = 4 + 21.5;
// From the quit prompt's top-left.
const QPointF promptOk(156, 122);
const QPointF promptCancel(244, 122);
const QPointF promptBackground(330, 170);
const QSize promptSize(400, 192);

QColor over(const QColor &top, const QColor &under)
{
    const double a = top.alphaF();
    return QColor(qRound(top.red() * a + under.red() * (1 - a)), qRound(top.green() * a + under.green() * (1 - a)),
                  qRound(top.blue() * a + under.blue() * (1 - a)));
}

int deviation(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QString text(const QColor &colour)
{
    return colour.name();
}

// The ring of the given thickness just inside a window's edge: the most any
// of its pixels differs from the colour, and where.
struct RingCheck {
    int worst = 0;
    QPoint where;
    QColor seen;
    QString describe() const
    {
        return QStringLiteral("%1 at %2,%3").arg(text(seen)).arg(where.x()).arg(where.y());
    }
};

RingCheck checkRing(const QImage &screen, const QRect &frame, int thickness, const QColor &expected)
{
    RingCheck check;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const bool inRing = x - frame.left() < thickness || frame.right() - x < thickness
                || y - frame.top() < thickness || frame.bottom() - y < thickness;
            if (!inRing || !screen.rect().contains(x, y))
                continue;
            const QColor seen = screen.pixelColor(x, y);
            const int d = deviation(seen, expected);
            if (d > check.worst) {
                check.worst = d;
                check.where = QPoint(x, y);
                check.seen = seen;
            }
        }
    }
    return check;
}

// The three pixels at each corner that lie outside a 4 px rounding.
RingCheck checkCorners(const QImage &screen, const QRect &frame, const QColor &expected)
{
    RingCheck check;
    const QPoint corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
    for (const QPoint &corner : corners) {
        const int dx = corner.x() == frame.left() ? 1 : -1;
        const int dy = corner.y() == frame.top() ? 1 : -1;
        for (const QPoint &p : {corner, corner + QPoint(dx, 0), corner + QPoint(0, dy)}) {
            const QColor seen = screen.pixelColor(p);
            const int d = deviation(seen, expected);
            if (d > check.worst) {
                check.worst = d;
                check.where = p;
                check.seen = seen;
            }
        }
    }
    return check;
}

// A drawing as the screen must show it: its pixels over a solid colour, or
// (without one) only its opaque pixels. The most opaque come first, so that a
// wrong place is given up on at once.
struct Template {
    struct Pixel {
        QPoint at;
        QColor colour;
        int alpha;
    };
    std::vector<Pixel> pixels;
    QSize size;

    Template(const QImage &drawing, const QColor &under)
        : size(drawing.size())
    {
        const QImage image = drawing.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (!under.isValid() && colour.alpha() < 255)
                    continue;
                pixels.push_back({QPoint(x, y), under.isValid() ? over(colour, under) : colour, colour.alpha()});
            }
        }
        std::stable_sort(pixels.begin(), pixels.end(),
                         [](const Pixel &a, const Pixel &b) { return a.alpha > b.alpha; });
    }

    bool shownAt(const QImage &screen, const QPoint &origin) const
    {
        if (!screen.rect().contains(QRect(origin, size)))
            return false;
        for (const Pixel &pixel : pixels) {
            if (deviation(screen.pixelColor(origin + pixel.at), pixel.colour) > 3)
                return false;
        }
        return true;
    }

    bool shownWithin(const QImage &screen, const QRect &area) const
    {
        for (int y = area.top(); y + size.height() - 1 <= area.bottom(); ++y) {
            for (int x = area.left(); x + size.width() - 1 <= area.right(); ++x) {
                if (shownAt(screen, QPoint(x, y)))
                    return true;
            }
        }
        return false;
    }
};

QImage drawing(const QString &name)
{
    return QImage(QStringLiteral(ZEL_SOURCE_DIR "/client/app-res/img/") + name);
}

// The normal face of a four-frame sheet.
QImage firstFrame(const QImage &sheet)
{
    return sheet.copy(0, 0, sheet.width() / 4, sheet.height());
}

// The plain drawing stretched to twice its size, as the screen shows it
// where no @2x drawing is used.
QImage stretched(const QImage &plain)
{
    return plain.scaled(plain.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QList<QSize> iconSizes(const Desktop &desktop, qulonglong window)
{
    // xprop reads only the first part of a long property unless told.
    const QString text = desktop.run(QStringLiteral("xprop"), {QStringLiteral("-len"), QStringLiteral("4000000"),
                                                               QStringLiteral("-id"), QString::number(window),
                                                               QStringLiteral("_NET_WM_ICON")});
    QList<QSize> sizes;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)")).globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        sizes.append(QSize(m.captured(1).toInt(), m.captured(2).toInt()));
    }
    return sizes;
}

} // namespace

// The real client as a user sees it: the frame and the dialogs with and
// without a compositing manager, the images at scale 2, and the icon the
// task switcher shows.
class TestWindowLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void squareIcon();
    void opaqueWithoutCompositor_data();
    void opaqueWithoutCompositor();
    void followsTheCompositor_data();
    void followsTheCompositor();
    void sharpAtScale2();

private:
    struct Client {
        ~Client()
        {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        }
        QTemporaryDir home;
        QTemporaryDir runtime;
        QProcess process;
        qulonglong window = 0;
    };

    static void start(Client &client, const Desktop &desktop, double scale);
    static void openPrompt(const Desktop &desktop, Client &client, double scale, qulonglong *prompt, QRect *frame);
    static void dragPromptTo(const Desktop &desktop, qulonglong prompt, QRect *frame, const QPoint &topLeft);
    static void quit(const Desktop &desktop, Client &client, double scale);
};

void TestWindowLook::initTestCase()
{
    for (const char *name : {"logo@2x.png", "icon_min@2x.png", "update_logo@2x.png", "logo.png"})
        QVERIFY2(!drawing(QLatin1String(name)).isNull(), name);
}

void TestWindowLook::start(Client &client, const Desktop &desktop, double scale)
{
    QVERIFY(client.home.isValid() && client.runtime.isValid());
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("HOME"), client.home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), client.runtime.path());
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    // Nothing the client loads may leave the machine; the engine shows its
    // own page for the refused address.
    for (const char *name : {"ZEL_WEB_ORIGIN", "ZEL_WEB_ORIGIN_TEST", "ZEL_API_ORIGIN", "ZEL_API_ORIGIN_TEST"})
        env.insert(QLatin1String(name), QStringLiteral("http://127.0.0.1:9"));
    client.process.setProcessEnvironment(env);
    client.process.setProcessChannelMode(QProcess::SeparateChannels);
    client.process.setStandardOutputFile(QProcess::nullDevice());
    client.process.start(QStringLiteral(ZEL_CLIENT), QStringList());
    QVERIFY2(client.process.waitForStarted(), qPrintable(client.process.errorString()));
    const bool shown = QTest::qWaitFor(
        [&] {
            const QList<qulonglong> windows = desktop.visibleWindows(client.process.processId());
            client.window = windows.isEmpty() ? 0 : windows.first();
            return client.window && desktop.wmState(client.window) == QLatin1String("Normal");
        },
        30000);
    if (!shown)
        client.window = 0;
    QVERIFY2(shown, client.process.readAllStandardError().right(2000).constData());
    // Out of the way of the title bar's hover faces.
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
}

void TestWindowLook::openPrompt(const Desktop &desktop, Client &client, double scale, qulonglong *prompt,
                                QRect *frame)
{
    const QRect window = desktop.geometry(client.window);
    desktop.click(QPointF(window.left() + window.width() - scale * closeFromRight, window.top() + scale * titleBarCentreY));
    *prompt = 0;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (qulonglong w : desktop.visibleWindows(client.process.processId())) {
            if (w != client.window) {
                *prompt = w;
                return true;
            }
        }
        return false;
    }(),
                             10000);
    // Mapped is not yet placed: wait until it stands still.
    QTRY_VERIFY_WITH_TIMEOUT(desktop.geometry(*prompt).width() > 0 && desktop.wmState(*prompt) == QLatin1String("Normal"),
                             10000);
    QTest::qWait(300);
    *frame = desktop.geometry(*prompt);
    QCOMPARE(frame->size(), promptSize * scale);
}

void TestWindowLook::dragPromptTo(const Desktop &desktop, qulonglong prompt, QRect *frame, const QPoint &topLeft)
{
    const QPointF grip = frame->topLeft() + promptBackground;
    desktop.drag(grip, grip + (topLeft - frame->topLeft()));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.geometry(prompt).topLeft(), topLeft, 10000);
    *frame = desktop.geometry(prompt);
}

void TestWindowLook::quit(const Desktop &desktop, Client &client, double scale)
{
    qulonglong prompt = 0;
    QRect frame;
    openPrompt(desktop, client, scale, &prompt, &frame);
    if (QTest::currentTestFailed())
        return;
    desktop.click(QPointF(frame.left() + scale * promptOk.x(), frame.top() + scale * promptOk.y()));
    QVERIFY(client.process.waitForFinished(15000));
    QCOMPARE(client.process.exitCode(), 0);
}

// The task switcher, the task bar and the window menu get the square icon
// in the theme's sizes, for the window and for its prompt.
void TestWindowLook::squareIcon()
{
    Desktop desktop;
    QVERIFY2(desktop.start(wideScreen), "Xvfb or openbox did not start (scripts/setup installs them)");
    Client client;
    start(client, desktop, 1.0);
    QVERIFY(client.window);
    QCOMPARE(iconSizes(desktop, client.window), hicolorSizes);

    qulonglong prompt = 0;
    QRect promptFrame;
    openPrompt(desktop, client, 1.0, &prompt, &promptFrame);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(iconSizes(desktop, prompt), hicolorSizes);
    desktop.click(promptFrame.topLeft() + promptCancel);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.visibleWindows(client.process.processId()).size(), 1, 10000);
    quit(desktop, client, 1.0);
}

void TestWindowLook::opaqueWithoutCompositor_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("band");
    QTest::newRow("scale 1") << 1.0 << wideScreen << 3;
    // The border's pen straddles its line: at scale 2 it covers the band's
    // innermost row of device pixels.
    QTest::newRow("scale 2") << 2.0 << QSize(3000, 1800) << 5;
}

// Xvfb has no compositing manager: the band around the window and the
// prompt's rounded corners must not show black.
void TestWindowLook::opaqueWithoutCompositor()
{
    QFETCH(double, scale);
    QFETCH(QSize, screen);
    QFETCH(int, band);
    Desktop desktop;
    QVERIFY(desktop.start(screen));
    QVERIFY(desktop.setBackdrop(backdrop));
    QVERIFY(!desktop.compositing());
    Client client;
    start(client, desktop, scale);
    QVERIFY(client.window);

    const QRect frame = desktop.geometry(client.window);
    RingCheck ring;
    QVERIFY2(QTest::qWaitFor([&] { return (ring = checkRing(desktop.screenshot(), frame, band, opaqueBand)).worst <= 2; },
                             10000),
             qPrintable(ring.describe()));
    // The border right inside the band: the ring above was the right one.
    QCOMPARE(desktop.screenshot().pixelColor(frame.left() + band, frame.center().y()), borderColour);

    // Whatever lies behind them, opaque corners are the dialog's white.
    qulonglong prompt = 0;
    QRect promptFrame;
    openPrompt(desktop, client, scale, &prompt, &promptFrame);
    QVERIFY(!QTest::currentTestFailed());
    RingCheck corners;
    QVERIFY2(QTest::qWaitFor([&] { return (corners = checkCorners(desktop.screenshot(), promptFrame, Qt::white)).worst <= 2; },
                             10000),
             qPrintable(corners.describe()));

    desktop.click(QPointF(promptFrame.left() + scale * promptCancel.x(), promptFrame.top() + scale * promptCancel.y()));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.visibleWindows(client.process.processId()).size(), 1, 10000);
    quit(desktop, client, scale);
}

void TestWindowLook::followsTheCompositor_data()
{
    QTest::addColumn<bool>("runsAtStart");
    QTest::newRow("started while the client runs") << false;
    QTest::newRow("running when the client starts") << true;
}

// With a compositing manager the band and the prompt's corners let the
// wallpaper through, also when it starts while the client runs; once it
// stops they are opaque rather than black.
void TestWindowLook::followsTheCompositor()
{
    QFETCH(bool, runsAtStart);
    Desktop desktop;
    QVERIFY(desktop.start(wideScreen));
    QVERIFY(desktop.setBackdrop(backdrop));
    if (runsAtStart)
        QVERIFY2(desktop.startCompositor(), "xcompmgr did not start (scripts/setup installs it)");
    Client client;
    start(client, desktop, 1.0);
    QVERIFY(client.window);
    const QRect frame = desktop.geometry(client.window);
    RingCheck band;
    if (!runsAtStart) {
        QVERIFY2(QTest::qWaitFor([&] { return (band = checkRing(desktop.screenshot(), frame, 3, opaqueBand)).worst <= 2; },
                                 10000),
                 qPrintable(band.describe()));
        QVERIFY2(desktop.startCompositor(), "xcompmgr did not start (scripts/setup installs it)");
    }
    const QColor blended = over(QColor(0, 0, 0, 10), backdrop);
    QVERIFY2(QTest::qWaitFor([&] { return (band = checkRing(desktop.screenshot(), frame, 3, blended)).worst <= 2; }, 10000),
             qPrintable(band.describe()));

    // The prompt's corners let the wallpaper through.
    qulonglong prompt = 0;
    QRect promptFrame;
    openPrompt(desktop, client, 1.0, &prompt, &promptFrame);
    QVERIFY(!QTest::currentTestFailed());
    dragPromptTo(desktop, prompt, &promptFrame, QPoint(40, 60));
    QVERIFY(!QTest::currentTestFailed());
    RingCheck corners;
    QVERIFY2(QTest::qWaitFor([&] { return (corners = checkCorners(desktop.screenshot(), promptFrame, backdrop)).worst <= 2; }, 10000),
             qPrintable(corners.describe()));

    desktop.stopCompositor();
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.compositing(), 10000);
    QVERIFY2(QTest::qWaitFor([&] { return (corners = checkCorners(desktop.screenshot(), promptFrame, Qt::white)).worst <= 2; }, 10000),
             qPrintable(corners.describe()));
    desktop.click(promptFrame.topLeft() + promptCancel);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.visibleWindows(client.process.processId()).size(), 1, 10000);
    QVERIFY2(QTest::qWaitFor([&] { return (band = checkRing(desktop.screenshot(), frame, 3, opaqueBand)).worst <= 2; }, 10000),
             qPrintable(band.describe()));
    quit(desktop, client, 1.0);
}

// At scale 2 the title bar and the prompt show the drawings made for it,
// pixel for pixel, not the plain ones stretched.
void TestWindowLook::sharpAtScale2()
{
    Desktop desktop;
    QVERIFY(desktop.start(QSize(3000, 1800)));
    Client client;
    start(client, desktop, 2.0);
    QVERIFY(client.window);
    const QRect frame = desktop.geometry(client.window);

    // The band, then the 48 px bar, in device pixels.
    const QRect titleBar(frame.left(), frame.top(), frame.width(), 2 * (4 + 48));
    // Once the bar is painted: its right end, beyond the buttons' glyphs.
    QImage screen;
    QVERIFY(QTest::qWaitFor(
        [&] {
            screen = desktop.screenshot();
            return screen.pixelColor(titleBar.right() - 12, titleBar.bottom() - 4) == titleBarColour;
        },
        10000));
    // The study centre's tab shows its selected face at start.
    const struct {
        const char *name;
        bool sheet;
    } images[] = {{"logo", false}, {"study_center_on", true}, {"icon_min", true}, {"icon_max", true},
                  {"icon_close", true}};
    for (const auto &image : images) {
        const QString name = QLatin1String(image.name);
        QImage sharp = drawing(name + QStringLiteral("@2x.png"));
        QImage plain = drawing(name + QStringLiteral(".png"));
        if (image.sheet) {
            sharp = firstFrame(sharp);
            plain = firstFrame(plain);
        }
        QVERIFY2(Template(sharp, titleBarColour).shownWithin(screen, titleBar), qPrintable(name));
        // The check tells the two apart.
        QVERIFY2(!Template(stretched(plain), titleBarColour).shownWithin(screen, titleBar), qPrintable(name));
    }

    // The prompt's logo, a style sheet's image at 16,16 of the prompt.
    qulonglong prompt = 0;
    QRect promptFrame;
    openPrompt(desktop, client, 2.0, &prompt, &promptFrame);
    QVERIFY(!QTest::currentTestFailed());
    const QPoint logo = promptFrame.topLeft() + QPoint(32, 32);
    QImage shown;
    const Template sharpLogo(drawing(QStringLiteral("update_logo@2x.png")), QColor());
    QVERIFY(QTest::qWaitFor([&] { return sharpLogo.shownAt(shown = desktop.screenshot(), logo); }, 10000));
    QVERIFY(!Template(stretched(drawing(QStringLiteral("update_logo.png"))), QColor()).shownAt(shown, logo));
    desktop.click(QPointF(promptFrame.left() + 2 * promptCancel.x(), promptFrame.top() + 2 * promptCancel.y()));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.visibleWindows(client.process.processId()).size(), 1, 10000);
    quit(desktop, client, 2.0);
}

QTEST_GUILESS_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
