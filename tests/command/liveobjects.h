#pragma once

#include <QByteArray>

// Counts the QObjects alive in the process by class name, through QtCore's
// object hooks (the ones object inspectors use). Objects without a parent,
// such as a connection's role reader, cannot be found any other way.
class LiveObjects
{
public:
    // False when this QtCore's hook table is not the layout we know.
    static bool install();
    static void uninstall();
    static int count(const QByteArray &className);
};
