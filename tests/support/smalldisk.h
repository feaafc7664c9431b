#pragma once

#include <QString>
#include <QTest>

// A tmpfs of 1 MiB in a mount namespace of this process alone: a disk that is
// really full, where permission bits would not stop root. Must run before any
// thread starts (unshare refuses a threaded process); empty when it cannot be
// had (no root, no namespaces).
QString mountSmallDisk();
void unmountSmallDisk(const QString &folder);

// main() of a test that takes the small disk: mounted before the application
// object and its threads, handed to the test's constructor, unmounted after.
template <typename App, typename Test>
int runWithSmallDisk(int argc, char **argv)
{
    const QString smallDisk = mountSmallDisk();
    int result = 0;
    {
        App app(argc, argv);
        Test test(smallDisk);
        result = QTest::qExec(&test, argc, argv);
    }
    unmountSmallDisk(smallDisk);
    return result;
}
