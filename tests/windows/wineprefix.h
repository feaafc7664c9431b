#pragma once

#include <QByteArray>
#include <QMultiMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A throw-away Wine prefix in a temporary folder (never the user's home),
// with the runs of Windows programs in it and, on request, our stand-in for
// the desktop shell's window, which Wine does not have by itself.
class WinePrefix
{
public:
    WinePrefix();
    ~WinePrefix();

    bool isValid() const;
    // The temporary folder; the prefix itself lies in "prefix" below it.
    QString path() const;
    QProcessEnvironment environment() const;

    // Runs a Windows program to its end in the given folder (the temporary
    // folder when empty). The exit status, or -1 when it did not start or
    // end in time; standard output goes to output when given.
    int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
            const QString &workingFolder = QString());

    // Starts the shell-window helper and waits until its window is the shell
    // window; false (with the helper's words in the log) when it is not.
    bool startShellWindow();
    void stopShellWindow();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_shellWindow;
};

// "key=value" lines as the Windows test programs print them.
QMultiMap<QString, QString> parseReport(const QByteArray &output);
