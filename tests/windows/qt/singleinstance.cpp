// The client's single-instance lock on Windows: constructs the application
// object with the client's lock path and prints "running=0|1". The one that
// holds the lock keeps it until the file named by its argument exists.
#include <QFile>
#include <QTimer>

#include <cstdio>

#include "singleapplication.h"

int main(int argc, char *argv[])
{
    const QString lockPath = singleInstanceLockPath();
    SingleApplication app(argc, argv, lockPath);
    std::printf("lock=%s\nrunning=%d\n", lockPath.toUtf8().constData(), app.isRunning() ? 1 : 0);
    std::fflush(stdout);
    if (app.isRunning())
        return 0;

    const QString release = app.arguments().value(1);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&release] {
        if (release.isEmpty() || QFile::exists(release))
            QCoreApplication::quit();
    });
    poll.start(50);
    return app.exec();
}
