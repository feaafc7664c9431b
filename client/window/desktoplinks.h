#pragma once

#include <QObject>

class QUrl;

// Links that leave the client for the desktop's browser or mail program.
// The desktop's opener reports only that it started, so the client asks
// first whether any program would take the link, and says so when none
// does.
class DesktopLinks : public QObject
{
    Q_OBJECT

public:
    static DesktopLinks *instance();

    // Hands an already checked link to the desktop; false, with a debug line
    // and notOpened(), when nothing there opens it.
    bool open(const QUrl &url);

signals:
    void notOpened(const QUrl &url);

private:
    explicit DesktopLinks(QObject *parent);
};
