// cmake --install into a temporary user data folder gives the layout the
// launcher expects, and the desktop entry's launcher starts the client there.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "standinclient.h"

namespace {

// The Exec key of a desktop entry back into its program: the value's own
// escapes first, then the field codes, then the quoting of the command line.
QStringList execArguments(QString value)
{
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            unescaped += next == QLatin1Char('s') ? QChar(QLatin1Char(' '))
                       : next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                       : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                       : next;
        } else {
            unescaped += value.at(i);
        }
    }

    // Field codes next, as desktops expand them, before the quoting is read;
    // the launcher's entry has only the literal percent sign.
    unescaped.replace(QStringLiteral("%%"), QStringLiteral("%"));

    QStringList arguments;
    QString current;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                current += unescaped.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any || !current.isEmpty())
                arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        arguments << current;
    return arguments;
}

QString desktopEntryValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QString();
}

} // namespace

class tst_InstallLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void settingsFile();
    void imagesBesideTheClient();
    void desktopEntryStartsTheClient();

private:
    QTemporaryDir m_dir;
    QString m_prefix;
};

void tst_InstallLayout::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Blanks, a dollar and a percent sign: the entry's quoting must hold.
    m_prefix = m_dir.filePath(QStringLiteral("user data $HOME 100%"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZEL_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(ZEL_BINARY_DIR), QStringLiteral("--prefix"), m_prefix});
    QVERIFY(install.waitForFinished(240000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
}

void tst_InstallLayout::layout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("client") << "Zel_Live_Client/Zel" << true;
    QTest::newRow("launcher") << "Zel_Live_Client/launcher" << true;
    QTest::newRow("installer settings") << "Zel_Live_Client/Zel_config.ini" << false;
    QTest::newRow("desktop entry") << "applications/zel-launcher.desktop" << false;
}

void tst_InstallLayout::layout()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo info(m_prefix + QLatin1Char('/') + path);
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QCOMPARE(info.isExecutable(), executable);
}

void tst_InstallLayout::settingsFile()
{
    QSettings settings(m_prefix + QStringLiteral("/Zel_Live_Client/Zel_config.ini"), QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    settings.beginGroup(QStringLiteral("version"));
    QCOMPARE(settings.value(QStringLiteral("ver")).toString(), QStringLiteral(ZEL_PROJECT_VERSION));
    QCOMPARE(settings.value(QStringLiteral("name")).toString(), QStringLiteral("Zel"));
}

void tst_InstallLayout::imagesBesideTheClient()
{
    const QString source = QStringLiteral(ZEL_SOURCE_DIR "/client/app-res/img");
    const QString installed = m_prefix + QStringLiteral("/Zel_Live_Client/app-res/img");
    if (QFileInfo(source).isDir())
        QVERIFY(QFileInfo(installed).isDir());
    QDirIterator images(source, QDir::Files, QDirIterator::Subdirectories);
    while (images.hasNext()) {
        const QString relative = QDir(source).relativeFilePath(images.next());
        const QFileInfo copy(installed + QLatin1Char('/') + relative);
        QVERIFY2(copy.isFile(), qPrintable(relative));
        QCOMPARE(copy.size(), images.fileInfo().size());
    }
}

void tst_InstallLayout::desktopEntryStartsTheClient()
{
    const QString entry = m_prefix + QStringLiteral("/applications/zel-launcher.desktop");
    QCOMPARE(desktopEntryValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
    const QStringList exec = execArguments(desktopEntryValue(entry, QStringLiteral("Exec")));
    QCOMPARE(exec, QStringList{m_prefix + QStringLiteral("/Zel_Live_Client/launcher")});

    // The real client needs a desktop session; a stand-in in its place shows
    // that the installed launcher finds it in the user's data folder.
    const QString client = m_prefix + QStringLiteral("/Zel_Live_Client/Zel");
    QVERIFY(QFile::remove(client));
    QVERIFY(StandInClient::install(client));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_prefix);
    env.remove(QStringLiteral("DISPLAY"));
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(m_dir.path());
    launcher.start(exec.first(), exec.mid(1));
    QVERIFY(launcher.waitForFinished(60000));
    QCOMPARE(launcher.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(StandInClient::read(client).complete, 20000);
    QCOMPARE(StandInClient::read(client).arguments, QStringList());
}

QTEST_GUILESS_MAIN(tst_InstallLayout)
#include "tst_installlayout.moc"
