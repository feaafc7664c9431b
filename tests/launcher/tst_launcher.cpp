// The launcher as a user starts it: a copy of it in a folder of its own, a
// fake install folder under a temporary data home, a stand-in client, and the
// launcher's own exit and messages.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "standinclient.h"
#include "testfiles.h"

namespace {

// Both tests that expect a failure compare the whole message, so a changed word or mark in the
// launcher's own text has to be changed here too.
const QString errorText = QStringLiteral("启动失败，去官网重新下载安装或直接联系客服");

// What one launcher run left. The exit code keeps -2 if the launcher timed out or crashed. An exit
// status on Linux lies between 0 and 255, so -2 equals none of the codes the tests expect.
struct Run {
    int exitCode = -2;
    QString standardError;
};

} // namespace

class tst_Launcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsTheClient_data();
    void startsTheClient();
    void clientBesideTheLauncherFirst();
    void waitingVersionPutInPlace_data();
    void waitingVersionPutInPlace();
    void noClient_data();
    void noClient();
    void errorBoxShownOnce_data();
    void errorBoxShownOnce();

private:
    Run runLauncher(const QString &dataHome, const QStringList &arguments,
                    const QString &workingFolder, const QProcessEnvironment &extra = {});

    // The message: the fixed text, then the folders looked in.
    QString errorMessage(const QString &dataHome) const;

    // Replaced by every init(). Dropping the old object deletes its folder with everything a
    // former test put there.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The path runLauncher() starts. errorMessage() also takes the launcher's folder from it, so a
    // test that points it elsewhere changes the expected message as well.
    QString m_launcher;
};

// Qt Test calls this before each test function and again before each data row, so no row sees
// files of another.
void tst_Launcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Beside the built launcher lies the built client: run a copy elsewhere.
    const QString folder = m_dir->filePath(QStringLiteral("launcher 文件夹 ü"));
    // The folder name holds a blank, Chinese characters and an umlaut, so every test here also
    // checks that the launcher copes with such a path of its own.
    QVERIFY(QDir().mkpath(folder));
    m_launcher = folder + QStringLiteral("/launcher");
    QVERIFY(QFile::copy(QStringLiteral(ZEL_LAUNCHER), m_launcher));
}

QString tst_Launcher::errorMessage(const QString &dataHome) const
{
    // The launcher's own folder comes first, then the per-user one, each on its own line and with
    // no line break at the end. With the data home /t/data the last line is
    // /t/data/Zel_Live_Client. Callers add the prefix and the final line break seen on standard
    // error.
    return errorText + QStringLiteral("\n已查找：\n") + QFileInfo(m_launcher).absolutePath() + QLatin1Char('\n')
        + dataHome + QStringLiteral("/Zel_Live_Client");
}

Run tst_Launcher::runLauncher(const QString &dataHome, const QStringList &arguments,
                              const QString &workingFolder, const QProcessEnvironment &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // With HOME inside the temporary folder, files the launcher writes below the home folder stay
    // out of the tester's own. waitingVersionPutInPlace() looks for the failure note there.
    env.insert(QStringLiteral("HOME"), m_dir->path());
    // No display by default, even when the tests run on a desktop. errorBoxShownOnce() is the test
    // that sets DISPLAY again.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Applied last, so a test can override what was set or removed above.
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));

    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(workingFolder);
    launcher.start(m_launcher, arguments);
    Run run;
    // After a timeout or a crash the exit code means nothing, so the untouched Run goes back with
    // -2 and no text. The QProcess destructor kills a launcher that is still running.
    if (!launcher.waitForFinished(60000) || launcher.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = launcher.exitCode();
    run.standardError = QString::fromUtf8(launcher.readAllStandardError());
    return run;
}

void tst_Launcher::startsTheClient_data()
{
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("config");

    const QByteArray config("[version]\nver=1.0.3\nname=Zel\n");
    QTest::newRow("plain folder") << "data" << QStringList() << config;
    QTest::newRow("folder with blanks") << "my data/home with blanks" << QStringList() << config;
    // Characters a command line would treat as quoting or expansion.
    QTest::newRow("quotes and dollar in the folder") << "it's \"$HOME\" 100%" << QStringList() << config;
    QTest::newRow("launcher arguments stay behind")
        << "data" << QStringList{QStringLiteral("--remote-debugging-port=9923"), QStringLiteral("two words"),
                               QStringLiteral("silenceInstall")} << config;
    // A null array, which startsTheClient() takes as "write no file". An empty array that is not
    // null would create an empty file instead.
    QTest::newRow("no settings file") << "data" << QStringList() << QByteArray();
    QTest::newRow("garbled settings file") << "data" << QStringList() << QByteArray("\x01[[[version\n=\xff\n", 15);
}

void tst_Launcher::startsTheClient()
{
    QFETCH(QString, dataHome);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, config);

    const QString home = m_dir->filePath(dataHome);
    const QString install = home + QStringLiteral("/Zel_Live_Client");
    QVERIFY(QDir().mkpath(install));
    const QString client = install + QStringLiteral("/Zel");
    QVERIFY(StandInClient::install(client));
    if (!config.isNull()) {
        QFile ini(install + QStringLiteral("/Zel_config.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(config);
    }
    // A third folder, neither the launcher's nor the client's, so the recorded working folder
    // shows that the client inherits the one the launcher was started in.
    const QString start = m_dir->filePath(QStringLiteral("start here"));
    QVERIFY(QDir().mkpath(start));

    const Run run = runLauncher(home, arguments, start);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError, QString());

    // The client runs detached: it may finish after the launcher.
    QTRY_VERIFY_WITH_TIMEOUT(StandInClient::read(client).complete, 20000);
    const StandInClient::Record record = StandInClient::read(client);
    // Empty for every row, also for the one that hands the launcher three arguments.
    QCOMPARE(record.arguments, QStringList());
    // The canonical path has links resolved, so a temporary folder reached through a link still
    // compares equal.
    QCOMPARE(record.workingFolder, QDir(start).canonicalPath());
}

// Installed by a package or cmake --install, the launcher sits beside the
// client; that one wins over a per-user install.
void tst_Launcher::clientBesideTheLauncherFirst()
{
    const QString beside = QFileInfo(m_launcher).absolutePath() + QStringLiteral("/Zel");
    QVERIFY(StandInClient::install(beside));
    const QString home = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Zel_Live_Client")));
    const QString perUser = home + QStringLiteral("/Zel_Live_Client/Zel");
    // Both places hold a client that would start, so the result depends on the order of the search
    // alone.
    QVERIFY(StandInClient::install(perUser));

    // Started through a link on PATH, as /usr/bin/zel is.
    const QString link = m_dir->filePath(QStringLiteral("bin/zel"));
    QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
    QVERIFY(QFile::link(m_launcher, link));
    // The link's folder, bin, holds no client. A launcher that took its folder from the path it
    // was called by would miss the one beside the real file and go on to the per-user one.
    m_launcher = link;
    const Run run = runLauncher(home, {}, m_dir->path());
    QCOMPARE(run.exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(StandInClient::read(beside).complete, 20000);
    // A record that is absent proves something only after a wrongly started second client has had
    // time to write it.
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(QFileInfo(perUser).absolutePath() + QStringLiteral("/record")));
}

void tst_Launcher::waitingVersionPutInPlace_data()
{
    QTest::addColumn<bool>("newLauncher");
    QTest::addColumn<bool>("blocked");
    // The installed launcher hands over to the new version's own, which
    // waits for it to end and puts the version in place.
    QTest::newRow("by the new launcher") << true << false;
    // Without one (a damaged pending folder), the installed launcher does it.
    QTest::newRow("by the installed launcher") << false << false;
    // A student's folder where a new file goes: all stays as it was, the old
    // client starts and the client's next start reads why.
    QTest::newRow("a new file cannot be put in place") << true << true;
}

void tst_Launcher::waitingVersionPutInPlace()
{
    QFETCH(bool, newLauncher);
    QFETCH(bool, blocked);

    // Installed beside the launcher, with the installer's record, and the
    // next version waiting whole in "pending".
    const QString folder = QFileInfo(m_launcher).absolutePath();
    const QString pending = folder + QStringLiteral("/pending");
    QVERIFY(QDir().mkpath(pending + QStringLiteral("/lib")));
    QVERIFY(StandInClient::install(folder + QStringLiteral("/Zel")));
    QVERIFY(TestFiles::writeFile(folder + QStringLiteral("/version.txt"), "1"));
    QVERIFY(TestFiles::writeFile(folder + QStringLiteral("/Zel_files.txt"), "Zel\r\nlauncher\r\nversion.txt\r\n"));
    QVERIFY(StandInClient::install(pending + QStringLiteral("/Zel")));
    QVERIFY(TestFiles::writeFile(pending + QStringLiteral("/version.txt"), "2"));
    QVERIFY(TestFiles::writeFile(pending + QStringLiteral("/lib/new.so"), "new"));
    // Names are separated by CR LF and use backslashes: lib\new.so stands for the file written
    // above as lib/new.so.
    QByteArray record = "Zel\r\nversion.txt\r\nlib\\new.so\r\n";
    if (newLauncher) {
        // The record must name what the pending folder holds, so the launcher is added to both or
        // to neither.
        QVERIFY(QFile::copy(m_launcher, pending + QStringLiteral("/launcher")));
        record += "launcher\r\n";
    }
    QVERIFY(TestFiles::writeFile(pending + QStringLiteral("/Zel_files.txt"), record));
    QVERIFY(TestFiles::writeFile(pending + QStringLiteral("/Zel_config.ini"), "[version]\r\nver=2\r\n"));
    // A folder now has the name of the new file, and a file cannot be renamed over a folder.
    if (blocked)
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/lib/new.so")));
    // The marker says that the pending version is complete. Without it the launcher leaves the
    // folder alone and every row would keep version 1.
    QVERIFY(TestFiles::writeFile(pending + QStringLiteral("/ready"), "version=2\r\n"));

    const QString home = m_dir->filePath(QStringLiteral("data"));
    // Zero for the blocked row too: a failed update must not keep the user from starting the old
    // client.
    QCOMPARE(runLauncher(home, {}, m_dir->path()).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(StandInClient::read(folder + QStringLiteral("/Zel")).complete, 20000);
    // The first launcher may have handed the work over and ended, so its exit does not mean that
    // the files are settled. The old ones lie in "replaced" during the change, and version.txt is
    // read only once that folder is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + QStringLiteral("/replaced")), 20000);

    QFile version(folder + QStringLiteral("/version.txt"));
    QVERIFY(version.open(QIODevice::ReadOnly));
    const QString note = m_dir->filePath(QStringLiteral("ZEL/update/update_failed.txt"));
    if (blocked) {
        QCOMPARE(version.readAll(), QByteArray("1"));
        // The waiting version stays whole, marker included.
        QVERIFY(QFile::exists(pending + QStringLiteral("/ready")));
        QVERIFY(QFile::exists(pending + QStringLiteral("/version.txt")));
        QFile failure(note);
        QVERIFY(failure.open(QIODevice::ReadOnly));
        // Compared byte for byte: the version as the marker gave it, then the code, each line
        // ending in CR LF.
        QCOMPARE(failure.readAll(), QByteArray("version=2\r\ncode=6\r\n"));
        return;
    }
    QCOMPARE(version.readAll(), QByteArray("2"));
    QVERIFY(QFile::exists(folder + QStringLiteral("/lib/new.so")));
    QVERIFY(!QFileInfo::exists(pending));
    // The old record lists the launcher. When the new one does not, it counts as a file of the old
    // version, so its presence is asked for only if the new version brought one.
    QVERIFY(QFile::exists(folder + QStringLiteral("/launcher")) || !newLauncher);
    QVERIFY(!QFile::exists(note));
}

void tst_Launcher::noClient_data()
{
    QTest::addColumn<QString>("layout");

    QTest::newRow("nothing installed") << "none";
    QTest::newRow("install folder without client") << "empty";
    QTest::newRow("client is a folder") << "folder";
    QTest::newRow("client not executable") << "plainfile";
}

// Each layout must end in the same exit code and message, as if nothing were installed.
void tst_Launcher::noClient()
{
    QFETCH(QString, layout);

    const QString home = m_dir->filePath(QStringLiteral("data"));
    const QString install = home + QStringLiteral("/Zel_Live_Client");
    if (layout != QLatin1String("none"))
        QVERIFY(QDir().mkpath(install));
    // A folder normally has its execute bits set, so a check of existence or of that permission
    // alone would take it for a client.
    if (layout == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(install + QStringLiteral("/Zel")));
    if (layout == QLatin1String("plainfile")) {
        QFile file(install + QStringLiteral("/Zel"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // No execute bit at all: even root may not run it.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    const Run run = runLauncher(home, {}, m_dir->path());
    // -1 as the system reports an exit status.
    QCOMPARE(run.exitCode, 255);
    QCOMPARE(run.standardError, QStringLiteral("错误: ") + errorMessage(home) + QLatin1Char('\n'));
}

void tst_Launcher::errorBoxShownOnce_data()
{
    // Programs put on the PATH, and the one call expected of them. The %1 is filled with the
    // message in the test, since the temporary path is not known here.
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("expectedCall");

    // Both programs are there and only zenity's call is expected, so this row also shows that
    // kdialog is not asked as well.
    QTest::newRow("zenity") << QStringList{QStringLiteral("zenity"), QStringLiteral("kdialog")}
                            << "zenity|--error|--no-markup|--title=错误|--text=%1";
    QTest::newRow("kdialog when no zenity") << QStringList{QStringLiteral("kdialog")}
                                            << "kdialog|--title|错误|--error|%1";
}

void tst_Launcher::errorBoxShownOnce()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, expectedCall);

    // Dialog programs that note their call instead of showing a window; a
    // PATH of nothing else, so that a real one on the machine cannot answer.
    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    const QString calls = m_dir->filePath(QStringLiteral("calls"));
    QVERIFY(QDir().mkpath(bin));
    for (const QString &program : installed) {
        QFile script(bin + QLatin1Char('/') + program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes its own name and its arguments joined by "|", so kdialog called with --title and
        // 错误 begins the line kdialog|--title|错误. It appends, so a second box would show up as more
        // text in the file.
        script.write(QStringLiteral("#!/bin/sh\nline=%1\nfor a in \"$@\"; do line=\"$line|$a\"; done\n"
                                    "printf '%s\\n' \"$line\" >> '%2'\n")
                         .arg(program, calls)
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    QProcessEnvironment extra;
    // The launcher is started by its full path, so this PATH affects only what it looks up itself.
    extra.insert(QStringLiteral("PATH"), bin);
    // No such display has to exist, because the scripts open no window.
    extra.insert(QStringLiteral("DISPLAY"), QStringLiteral(":424242"));
    const QString home = m_dir->filePath(QStringLiteral("data"));
    const Run run = runLauncher(home, {}, m_dir->path(), extra);
    QCOMPARE(run.exitCode, 255);
    // The message goes to standard error even when a box is shown.
    QCOMPARE(run.standardError, QStringLiteral("错误: ") + errorMessage(home) + QLatin1Char('\n'));

    QFile file(calls);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file must equal one call, which rules out a second box.
    QCOMPARE(QString::fromUtf8(file.readAll()), expectedCall.arg(errorMessage(home)) + QLatin1Char('\n'));
}

QTEST_GUILESS_MAIN(tst_Launcher)
#include "tst_launcher.moc"
