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

    // Makes the prefix as the tests want it: the server kept up, the test's
    // display handed on when asked for (it must be there: tests/with-display),
    // the stand-in client's record at recordPath(), and the prefix itself
    // made by a first run. Variables that shape the prefix (the user, the
    // locale) are set before. The reason when it fails, else empty.
    QString prepare(bool display);
    // Where the stand-in client records how it was started.
    QString recordPath() const;
    // The install folder of the client, as a path of this machine.
    QString installFolder() const;

    // Keeps one wineserver up for all the runs of this prefix (a fresh one
    // costs seconds per run); it is told to stop with the prefix.
    bool keepServer();
    // Keeps the test's X display for the Windows programs (none by default).
    void setDisplay(bool keep) { m_display = keep; }
    // An extra variable for every Windows program of this prefix.
    void setVariable(const QString &name, const QString &value) { m_variables.insert(name, value); }
    void removeVariable(const QString &name) { m_variables.remove(name); }
    // The Windows name of a path of this machine (Wine's drive Z: is "/").
    static QString windowsPath(const QString &path);
    // The current user's folders inside the prefix, as paths of this
    // machine; valid after the first run.
    QString userFolder(const QString &relative) const;
    // The temporary folder; the prefix itself lies in "prefix" below it.
    QString path() const;
    QProcessEnvironment environment() const;

    // Runs a Windows program to its end in the given folder (the temporary
    // folder when empty). The exit status, or -1 when it did not start or
    // end in time; standard output goes to output when given.
    int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
            const QString &workingFolder = QString());
    // Starts a Windows program and returns at once, for tests whose own
    // event loop must run meanwhile (servers in the test process).
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments,
                                    const QString &workingFolder = QString());
    // Waits until every process of the prefix has ended (the server stays).
    bool waitForIdle(int timeoutMs = 60000);

    // Starts the shell-window helper and waits until its window is the shell
    // window; false (with the helper's words in the log) when it is not.
    bool startShellWindow();
    void stopShellWindow();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_shellWindow;
    QProcessEnvironment m_variables;
    bool m_display = false;
    bool m_persistentServer = false;
};

// "key=value" lines as the Windows test programs print them.
QMultiMap<QString, QString> parseReport(const QByteArray &output);
// The title and texts of a page that processwatch reported ("|" between
// them), without the blanks the installer pads them with.
QStringList pageTexts(const QString &page);
