/*
 * Gives tests an X screen of their own: a virtual server, a window manager and, on request, a
 * compositor, each a child process. start must succeed first, because it learns the display number
 * that the later calls use through environment() or an xcb connection. Windows are queried and
 * pointer input is sent by short command-line tools through run(), whose output the query methods
 * parse. setBackdrop relies on screenshot to see what is really shown.
 */
#include "desktop.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

Desktop::~Desktop()
{
    // The clients go before the server they are connected to.
    if (m_backdrop)
        xcb_disconnect(m_backdrop);
    stop(m_compositor);
    stop(m_windowManager);
    stop(m_server);
}

bool Desktop::start(const QSize &size)
{
    m_server.setStandardInputFile(QProcess::nullDevice());
    // Standard output is kept apart from the error output because it carries the display number.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // With -displayfd 1 the server picks a free display and writes its number to standard output;
    // -noreset keeps it from resetting when its last client leaves.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                            QStringLiteral("-noreset")});
    if (!m_server.waitForStarted())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!m_server.canReadLine() && timer.elapsed() < 20000)
        m_server.waitForReadyRead(200);
    const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
    if (number.isEmpty())
        return false;
    // A line of 99 becomes the display name :99.
    m_display = QLatin1Char(':') + number;

    m_windowManager.setProcessEnvironment(environment());
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager.waitForStarted())
        return false;
    // The timer has run since the server started, so both waits share the 20 seconds.
    while (timer.elapsed() < 20000) {
        // A started process is not yet a working window manager: it counts as ready once the root
        // names its check window and a work area can be read.
        if (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"))
            && workArea().isValid())
            return true;
        QTest::qWait(100);
    }
    return false;
}

QProcessEnvironment Desktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Blocks for up to 15 seconds. A timeout, a crash and a non-zero exit code all give an empty
// string, so callers cannot tell them from a tool that printed nothing.
QString Desktop::run(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    const bool ended = process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    return ended ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

QRect Desktop::workArea() const
{
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    // Text ending in "= 0, 0, 1280, 800" gives QRect(0, 0, 1280, 800). With several desktops the
    // property holds four numbers for each, and the first four are taken.
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(text);
    return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                m.captured(4).toInt())
                        : QRect();
}

QRect Desktop::geometry(qulonglong window) const
{
    const QString text = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                         QString::number(window)});
    // The tool prints one KEY=number per line, and the multiline anchors tie the match to a whole
    // line. A missing key gives 0, so a failed call yields an empty rectangle at 0, 0.
    auto value = [&text](const char *key) {
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                 QRegularExpression::MultilineOption)
                  .match(text);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QString Desktop::wmState(qulonglong window) const
{
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                       QStringLiteral("WM_STATE")});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString Desktop::title(qulonglong window) const
{
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                       QStringLiteral("_NET_WM_NAME")});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= \"(.*)\"")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QList<qulonglong> Desktop::visibleWindows(qint64 pid) const
{
    QList<qulonglong> windows;
    const QString found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                          QStringLiteral("--pid"), QString::number(pid)});
    for (const QString &line : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        windows.append(line.toULongLong());
    return windows;
}

void Desktop::click(const QPointF &point, int button) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(qRound(point.x())),
                                    QString::number(qRound(point.y())), QStringLiteral("click"),
                                    QString::number(button)});
}

void Desktop::drag(const QPointF &from, const QPointF &to) const
{
    const auto at = [](const QPointF &point) {
        return QStringList{QStringLiteral("mousemove"), QString::number(qRound(point.x())),
                           QString::number(qRound(point.y()))};
    };
    run(QStringLiteral("xdotool"), at(from) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")});
    // Steps on the way, so that the toolkit sees a drag and not a jump.
    for (int step = 1; step <= 8; ++step)
        run(QStringLiteral("xdotool"), at(from + (to - from) * step / 8.0));
    // The last step, 8 / 8 of the way, has already put the pointer on the target, so the button is
    // released there.
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
}

bool Desktop::startCompositor()
{
    m_compositor.setProcessEnvironment(environment());
    m_compositor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_compositor.setStandardOutputFile(QProcess::nullDevice());
    m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
    if (!m_compositor.waitForStarted())
        return false;
    // Running once it owns the screen's compositing selection.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (compositing())
            return true;
        QTest::qWait(100);
    }
    return false;
}

void Desktop::stopCompositor()
{
    stop(m_compositor);
}

// Asks whether a client owns _NET_WM_CM_S0, the selection a compositing manager holds for screen
// 0.
bool Desktop::compositing() const
{
    xcb_connection_t *connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
    // xcb_connect returns an object even when it fails, and that one must be disconnected too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const QByteArray name("_NET_WM_CM_S0");
    xcb_intern_atom_reply_t *atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()),
                                nullptr);
    bool owned = false;
    if (atom) {
        xcb_get_selection_owner_reply_t *owner
            = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        // Replies belong to the caller; free accepts the null owner of a failed request.
        free(owner);
        free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

// Shows a screen-sized window of one colour below the others. The window lives as long as its
// connection, so m_backdrop stays open, and a second call drops the earlier window by closing it.
bool Desktop::setBackdrop(const QColor &colour)
{
    if (m_backdrop)
        xcb_disconnect(m_backdrop);
    m_backdrop = xcb_connect(m_display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(m_backdrop))
        return false;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_backdrop)).data;
    // The root's visual is 24-bit TrueColor: the pixel is the RGB value.
    const quint32 values[] = {colour.rgb() & 0xFFFFFFu, 1};
    const xcb_window_t window = xcb_generate_id(m_backdrop);
    // The values must follow the order of the mask bits, pixel first. Override-redirect keeps the
    // window manager from framing or moving the window. For opaque red, 0xFFFF0000, the masked
    // pixel is 0xFF0000.
    xcb_create_window(m_backdrop, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const quint32 below[] = {XCB_STACK_MODE_BELOW};
    xcb_configure_window(m_backdrop, window, XCB_CONFIG_WINDOW_STACK_MODE, below);
    xcb_map_window(m_backdrop, window);
    // Requests are only queued until now: waiting for this reply sends them and returns after the
    // server has handled them. The answer itself is not used.
    free(xcb_get_input_focus_reply(m_backdrop, xcb_get_input_focus(m_backdrop), nullptr));
    QImage shown;
    // Only the top left pixel is compared, so no other window may cover it. Pixels read from RGB32
    // are opaque, so the colour must be opaque as well.
    return QTest::qWaitFor([&] { return !(shown = screenshot()).isNull() && shown.pixelColor(0, 0) == colour; },
                           10000);
}

QImage Desktop::screenshot() const
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    // Loaded before dir removes the file on return. If the tool failed the image is null, which
    // setBackdrop takes as not shown yet.
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The process gets 5 seconds to end by itself before it is killed. The last wait makes sure it has
// ended before the QProcess is started again or destroyed.
void Desktop::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}
