#include <QCoreApplication>
#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QStandardPaths>

#include <cstdio>
#include <vector>

#include "appoption.h"
#include "build_info.h"
#include "constants.h"
#include "corelog.h"
#include "deployment_config.h"
#include "dirgetter.h"
#include "logging.h"
#include "mainwindow.h"
#include "pendinghandover.h"
#include "singleapplication.h"
#include "startup.h"
#include "zel/platform/system.h"

namespace {

// A second start asks for the window: back from the task bar (maximised
// again if it was), on top, and with the focus.
void showRunningWindow(QWidget &window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

// The name of the GL renderer the toolkit gets on this desktop; empty when
// there is no GL at all. A few milliseconds: one context on a hidden surface.
QString glRendererName()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return QString();
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

// Where OpenGL itself runs on the CPU, the engine's software compositor and
// the toolkit's image painting cost a third of what composing through it
// does; a real GPU keeps OpenGL (and WebGL). Must run before the first
// window: the scene graph and the engine read the choice once.
void chooseRenderPath(RenderPath asked)
{
    bool software = asked == RenderPath::Software;
    QString reason = QStringLiteral("set");
    if (asked == RenderPath::Probe) {
        const QString renderer = glRendererName();
        software = isSoftwareRenderer(renderer);
        reason = renderer.isEmpty() ? QStringLiteral("no GL") : QStringLiteral("GL renderer ") + renderer;
    }
    if (software)
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    qCInfo(lcCore).noquote() << "render path:" << (software ? "software" : "gpu")
                             << QStringLiteral("(%1)").arg(reason);
}

} // namespace

int main(int argc, char *argv[])
{
    // First, so that the file gets every line, secrets hidden.
    Logging::install();
    initDpiAwareness(1);
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    // Icons hand the style their drawings for the screen's scale (the @2x
    // title-bar faces) instead of stretching the plain ones.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    redirectComSpec();
    // A path that a setting names is taken before the application object;
    // the probe needs the toolkit and runs once the lock is ours.
    const RenderPath renderPath = renderPathSetting();
    if (renderPath == RenderPath::Software)
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);

    // The web engine will not start as root with its sandbox on; a normal
    // user always keeps the sandbox.
    if (zel::platform::runningAsRoot())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    const std::vector<const char *> switches = browserSwitches(Deployment::remoteDebuggingEnabled());
    // The application object keeps a reference to the count: it lives here
    // for the whole run, as does the vector.
    int extendedArgc = argc + static_cast<int>(switches.size());
    std::vector<char *> extendedArgv;
    extendedArgv.reserve(static_cast<size_t>(extendedArgc) + 1);
    for (int i = 0; i < argc; ++i)
        extendedArgv.push_back(argv[i]);
    for (const char *sw : switches)
        extendedArgv.push_back(const_cast<char *>(sw));
    extendedArgv.push_back(nullptr);

    QString lockProblem;
    const QString lockPath = singleInstanceLockPath(&lockProblem);
    if (lockPath.isEmpty()) {
        std::fprintf(stderr, "Zel: no private folder for the single-instance lock: %s\n",
                     lockProblem.toLocal8Bit().constData());
        return 1;
    }

    // A running instance that answers makes this start a request to show it:
    // no application object, no lock wait.
    if (SingleApplication::showRunningInstance(lockPath))
        return 0;

    // Started directly while a new version waits: the launcher puts it in place.
    const QString programFolder = programFolderFromArgument(QString::fromLocal8Bit(argv[0]));
    if (PendingHandOver::waiting(programFolder) && PendingHandOver::start(programFolder))
        return 0;

    int exitCode = 0;
    {
        SingleApplication app(extendedArgc, extendedArgv.data(), lockPath);
        if (app.isRunning()) {
            // Another instance: ask it to show its window, and end as before;
            // one that cannot be reached is a failure, not a success.
            // Any other reason is a failure the user must hear of.
            const QString failure = app.lockFailure();
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
                return 1;
            }
            QString problem;
            if (!app.sendMessage(QStringLiteral("show"), &problem)) {
                std::fprintf(stderr, "Zel: another instance is running but does not answer: %s\n",
                             problem.toLocal8Bit().constData());
                return 1;
            }
            return 0;
        }

        // Only the instance that holds the lock writes (and turns over) the files.
        if (Logging::startFile(DirGetter().getLogDir()))
            qCInfo(lcCore).noquote() << "Zel" << ZEL_CLIENT_VERSION << ZEL_CLIENT_COMMIT << "started, log:" << Logging::filePath();

        QDir::setCurrent(programFolder);
        AppOption::init();
        chooseRenderPath(renderPath);

        MainWindow window(nullptr);
        QObject::connect(&app, &SingleApplication::messageAvailable, &window,
                         [&window] { showRunningWindow(window); });
        window.show();
        exitCode = app.exec();
    }
    Logging::stopFile();
    return exitCode;
}
