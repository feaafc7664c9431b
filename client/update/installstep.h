#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The last step of an update: the downloaded file is checked against the
// offer's digest and signature and, when it passes, installed. Started, the
// bytes checked are the bytes that run (the file is held from the check to
// the start). Handed over, the desktop's software installer gets a private
// copy, and that copy is what is checked.
class InstallStep : public QObject
{
    Q_OBJECT

public:
    // How a checked file is installed: started as a program (Windows), or
    // handed to the desktop's software installer (the default elsewhere: the
    // system's package manager owns the client's files).
    enum class Mode { Start, HandOver };
    // Refused: the check failed and the file is removed. NotStarted: it
    // passed, but nothing took it. NoInstaller: no program of the desktop
    // takes the package; the checked copy is kept (keptPackage()).
    enum class Outcome { Started, HandedOver, NoInstaller, Refused, NotStarted };

    explicit InstallStep(QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    // The Windows way can be chosen on any system (its tests run elsewhere).
    void setMode(Mode mode) { m_mode = mode; }

    // Checks `folder` + `name` against the offer's "file_md5" and "file_sig"
    // and, when it passes, starts it with `arguments` or hands it over.
    Outcome install(const QString &folder, const QString &name, const QString &fileMd5, const QString &fileSig,
                    const QStringList &arguments);

    // The checked package that no program took (after NoInstaller).
    QString keptPackage() const { return m_keptPackage; }

signals:
    // The held installer passed its check and is started or handed over
    // next (emitted directly before, while the file is still held). For a
    // hand-over `program` is the checked private copy that is handed.
    void installerChecked(const QString &program);

private:
    Outcome start(const QString &program, const QString &fileMd5, const QString &fileSig,
                  const QStringList &arguments);
    Outcome handOver(const QString &program, const QString &name, const QString &fileMd5, const QString &fileSig);

#ifdef Q_OS_WIN
    Mode m_mode = Mode::Start;
#else
    Mode m_mode = Mode::HandOver;
#endif
    QString m_keptPackage;
};
