/*
 * Keeps a set of the QObjects alive in the process by putting two functions into QtCore's hook
 * table. Qt calls addObject() and removeObject() from whichever thread is at work, so the set is
 * guarded by a mutex. Objects made before install() are not in it.
 */
#include "liveobjects.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QtGlobal>

#include <unordered_set>

// QtCore's exported hook table: [0] table version, [1] table size,
// [2] QT_VERSION, [3] called for every new QObject, [4] for every destroyed one.
extern quintptr qtHookData[];

namespace {

enum HookSlot { HookVersion = 0, HookSize = 1, HookQtVersion = 2, HookAdd = 3, HookRemove = 4 };

QMutex liveMutex;
std::unordered_set<QObject *> &liveSet()
{
    static std::unordered_set<QObject *> objects;
    return objects;
}

void addObject(QObject *object)
{
    QMutexLocker lock(&liveMutex);
    liveSet().insert(object);
}

void removeObject(QObject *object)
{
    QMutexLocker lock(&liveMutex);
    liveSet().erase(object);
}

} // namespace

bool LiveObjects::install()
{
    if (qtHookData[HookVersion] < 1 || qtHookData[HookSize] <= HookRemove
        || qtHookData[HookQtVersion] != QT_VERSION)
        return false;
    // Another tool's hooks are left alone rather than replaced.
    if (qtHookData[HookAdd] || qtHookData[HookRemove])
        return false;
    qtHookData[HookAdd] = reinterpret_cast<quintptr>(&addObject);
    qtHookData[HookRemove] = reinterpret_cast<quintptr>(&removeObject);
    return true;
}

void LiveObjects::uninstall()
{
    // The hooks go first, so that new objects stop arriving before the set is emptied.
    qtHookData[HookAdd] = 0;
    qtHookData[HookRemove] = 0;
    QMutexLocker lock(&liveMutex);
    liveSet().clear();
}

int LiveObjects::count(const QByteArray &className)
{
    QMutexLocker lock(&liveMutex);
    int n = 0;
    for (QObject *object : liveSet()) {
        // The exact class is compared; subclasses have names of their own.
        if (className == object->metaObject()->className())
            ++n;
    }
    return n;
}
