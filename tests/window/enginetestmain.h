#pragma once

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include "demoservice.h"
#include "startup.h"

// main() of a test that shows the client's views against the demo service:
// the test runs again under the service (its origins in the environment),
// with a configuration folder of its own (no stored window place), and the
// engine with the client's own switches, as the pages meet it in the client.
template <typename Test>
int runEngineTest(int argc, char **argv)
{
    const int parentResult = runSelfUnderDemoService(argc, argv);
    if (parentResult >= 0)
        return parentResult;
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    std::vector<char *> engineArgv(argv, argv + argc);
    for (const char *sw : browserSwitches(false))
        engineArgv.push_back(const_cast<char *>(sw));
    int engineArgc = static_cast<int>(engineArgv.size());
    engineArgv.push_back(nullptr);
    QApplication app(engineArgc, engineArgv.data());
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// openbox on the test's own X server for one test, as on a desktop: the
// window manager decides about focus, maximising and where windows go.
class WindowManager
{
public:
    bool start()
    {
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted())
            return false;
        // Until it has taken over the screen.
        QTest::qWait(1000);
        return true;
    }
    ~WindowManager()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};
