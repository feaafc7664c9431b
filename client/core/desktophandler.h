#pragma once

#include <QString>

class QUrl;

// Whether the desktop has a program for a file or a link, asked before the
// client says that it handed one over: on Linux the desktop's opener only
// reports that it started, not that anything took the file.
namespace DesktopHandler {

struct Lookup
{
    // False only where the desktop surely has nothing to open it with.
    bool found = true;
    // What was asked about: a MIME type or "x-scheme-handler/<scheme>".
    QString type;
    // The desktop entry or program that would take it.
    QString handler;
};

Lookup forFile(const QString &path);
Lookup forUrl(const QUrl &url);

} // namespace DesktopHandler
