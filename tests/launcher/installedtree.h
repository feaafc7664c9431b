#pragma once

#include <QString>
#include <QStringList>

// What an installed tree of the client holds, whether cmake --install laid it
// out or a package's files were unpacked: the checks that the install and the
// package tests share. `root` is where the tree lies now (DESTDIR and the
// prefix), `prefix` where it is meant to lie ("/usr"). Each check fails the
// running test function on the first fault.
namespace InstalledTree {

// The programs, the documents and the man page in place; bin/zel a link to
// the launcher; an icon of every size; the metainfo naming the desktop entry;
// Zel_config.ini's version; every image of the client.
void checkLayout(const QString &root);
// The desktop entry passes desktop-file-validate and starts the launcher
// where the tree is meant to lie.
void checkDesktopEntry(const QString &root, const QString &prefix);
// With a stand-in in the client's place, `program` run with `arguments` (as
// the desktop runs it) starts the client with none, and ends with 0.
void checkStart(const QString &root, const QString &program, const QStringList &arguments, const QString &workFolder);

QString desktopEntry(const QString &root);
// A key's value in a desktop entry file; empty when it has none.
QString desktopEntryValue(const QString &path, const QString &key);
// The Exec key of a desktop entry back into its program and arguments.
QStringList execArguments(QString value);

} // namespace InstalledTree
