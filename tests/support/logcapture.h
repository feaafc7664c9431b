#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every message the process writes, in order and from any thread, also handed
// on to the handler installed before (QtTest's, which prints it and honours
// ignoreMessage). Install in initTestCase, uninstall in cleanupTestCase.
namespace LogCapture {

struct Line
{
    QtMsgType type;
    QString text;
};

void install();
void uninstall();
void clear();

QList<Line> lines();
QStringList texts();
// The lines that contain the needle, or start with the prefix.
int count(const QString &needle);
QStringList startingWith(const QString &prefix);

} // namespace LogCapture
