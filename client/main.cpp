#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <vector>

#include "appoption.h"
#include "constants.h"
#include "mainwindow.h"
#include "singleapplication.h"
#include "startup.h"
#include "zel/platform/system.h"

int main(int argc, char *argv[])
{
    initDpiAwareness(1);
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    redirectComSpec();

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

    int exitCode = 0;
    {
        SingleApplication app(extendedArgc, extendedArgv.data(), singleInstanceLockPath());
        if (app.isRunning())
            return 0;

        QDir::setCurrent(programFolderFromArgument(QString::fromLocal8Bit(argv[0])));
        AppOption::init();

        MainWindow window(nullptr);
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}
