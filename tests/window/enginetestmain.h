#pragma once

#include <QApplication>
#include <QFile>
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
