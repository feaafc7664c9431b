#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "constants.h"
#include "dirgetter.h"
#include "startup.h"

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void comSpecLeavesLinuxAlone_data();
    void comSpecLeavesLinuxAlone();
    void switches_data();
    void switches();
    void renderPathSettings_data();
    void renderPathSettings();
    void softwareRenderers_data();
    void softwareRenderers();
    void engineLanguage_data();
    void engineLanguage();
    void programFolder_data();
    void programFolder();
    void folders();
    void endpoints();
};

void TestStartup::comSpecLeavesLinuxAlone_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("set by the desktop") << QByteArray("/bin/sh");
}

// The Windows half (a variable and an empty cmd.exe) is checked under Wine;
// here the step writes nothing into the start folder and leaves the
// environment as it was.
void TestStartup::comSpecLeavesLinuxAlone()
{
    QFETCH(QByteArray, before);
    if (before.isNull())
        qunsetenv("ComSpec");
    else
        qputenv("ComSpec", before);

    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    redirectComSpec();
    QDir::setCurrent(old);

    QCOMPARE(qgetenv("ComSpec"), before.isNull() ? QByteArray() : before);
    QCOMPARE(qEnvironmentVariableIsSet("ComSpec"), !before.isNull());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

void TestStartup::switches_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QStringList>("expected");
    const QStringList always{
        QStringLiteral("--disable-web-security"),
        QStringLiteral("--register-pepper-plugins=./pepflashplayer32.dll;application/x-shockwave-flash"),
        QStringLiteral("--allow-running-insecure-content"),
        QStringLiteral("--site-per-process"),
    };
    QTest::newRow("off") << false << always;
    QTest::newRow("on") << true << (QStringList{QStringLiteral("--remote-debugging-port=9923")} + always);
}

void TestStartup::switches()
{
    QFETCH(bool, remote);
    QFETCH(QStringList, expected);
    QStringList actual;
    for (const char *sw : browserSwitches(remote))
        actual << QString::fromLatin1(sw);
    // And last the system's language, if it names one.
    const std::string lang = engineLanguageSwitch(QLocale::system());
    if (!lang.empty())
        expected << QString::fromStdString(lang);
    QCOMPARE(actual, expected);
}

void TestStartup::renderPathSettings_data()
{
    QTest::addColumn<QString>("renderPath");
    QTest::addColumn<QString>("quickBackend");
    QTest::addColumn<int>("expected");
    const int probe = int(RenderPath::Probe), gpu = int(RenderPath::Gpu), software = int(RenderPath::Software);
    QTest::newRow("nothing set") << QString() << QString() << probe;
    QTest::newRow("gpu") << QStringLiteral("gpu") << QString() << gpu;
    QTest::newRow("software, any case and blanks") << QStringLiteral(" Software ") << QString() << software;
    // Our own setting wins over what the desktop chose for every Qt Quick program.
    QTest::newRow("gpu over the desktop's software") << QStringLiteral("gpu") << QStringLiteral("software") << gpu;
    QTest::newRow("desktop's software") << QString() << QStringLiteral("software") << software;
    QTest::newRow("desktop's old name for it") << QString() << QStringLiteral("softwarecontext") << software;
    QTest::newRow("desktop's other back-end") << QString() << QStringLiteral("openvg") << gpu;
    QTest::newRow("unknown value falls back") << QStringLiteral("fast") << QString() << probe;
    QTest::newRow("unknown value, desktop's choice") << QStringLiteral("fast") << QStringLiteral("software")
                                                     << software;
}

void TestStartup::renderPathSettings()
{
    QFETCH(QString, renderPath);
    QFETCH(QString, quickBackend);
    QFETCH(int, expected);
    QCOMPARE(int(renderPathFromSettings(renderPath, quickBackend)), expected);
}

void TestStartup::softwareRenderers_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("no GL") << QString() << true;
    QTest::newRow("llvmpipe") << QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    QTest::newRow("softpipe") << QStringLiteral("softpipe") << true;
    QTest::newRow("old Mesa") << QStringLiteral("Software Rasterizer") << true;
    QTest::newRow("SwiftShader") << QStringLiteral("Google SwiftShader") << true;
    QTest::newRow("WARP through ANGLE")
        << QStringLiteral("ANGLE (Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0)") << true;
    QTest::newRow("Windows without a driver") << QStringLiteral("GDI Generic") << true;
    QTest::newRow("Intel through ANGLE")
        << QStringLiteral("ANGLE (Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0)") << false;
    QTest::newRow("AMD on Mesa") << QStringLiteral("AMD Radeon Vega 8 Graphics (raven, LLVM 15.0.6, DRM 3.49)")
                                 << false;
    QTest::newRow("virtual GPU") << QStringLiteral("virgl") << false;
}

void TestStartup::softwareRenderers()
{
    QFETCH(QString, renderer);
    QFETCH(bool, software);
    QCOMPARE(isSoftwareRenderer(renderer), software);
}

void TestStartup::engineLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    // The region stays: Qt's own short form of zh_CN is "zh".
    QTest::newRow("simplified Chinese") << "zh_CN" << "--lang=zh-CN";
    QTest::newRow("traditional Chinese") << "zh_TW" << "--lang=zh-TW";
    QTest::newRow("English") << "en_US" << "--lang=en-US";
    QTest::newRow("C") << "C" << "";
}

void TestStartup::engineLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(engineLanguageSwitch(QLocale(locale))), expected);
}

void TestStartup::programFolder_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("folder");
    QTest::newRow("absolute") << "/opt/zel/Zel" << "/opt/zel";
    QTest::newRow("relative") << "./build/bin/Zel" << "./build/bin";
    QTest::newRow("blanks") << "/home/a b/Zel Live/Zel" << "/home/a b/Zel Live";
    // A bare name keeps the whole text, which is not a folder: the directory stays.
    QTest::newRow("bare name") << "Zel" << "Zel";
}

void TestStartup::programFolder()
{
    QFETCH(QString, argument);
    QFETCH(QString, folder);
    QCOMPARE(programFolderFromArgument(argument), folder);
}

void TestStartup::folders()
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    DirGetter dirs;
    QCOMPARE(dirs.getDataDir(), home.path() + QStringLiteral("/ZEL"));
    QVERIFY(!QFileInfo::exists(dirs.getDataDir()));
    QCOMPARE(dirs.getConfigDir(), QCoreApplication::applicationDirPath());

    const QString log = dirs.getLogDir();
    QCOMPARE(log, home.filePath(QStringLiteral("data/zel_student_client_log")));
    QVERIFY(QFileInfo(log).isDir());
    QCOMPARE(dirs.getLogDir(), log);

    // A file where the data location's parent should be: the folder cannot be made.
    QFile blocker(home.filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8() + "/data");
    const QString expected = blocker.fileName() + QStringLiteral("/data/zel_student_client_log");
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("create dir failed. dir= \"%1\"").arg(expected)));
    QCOMPARE(dirs.getLogDir(), expected);
}

void TestStartup::endpoints()
{
    // The origins come from the environment given in CMake; the paths are the service's.
    QCOMPARE(loginPageUrl, QStringLiteral("https://web.prod.invalid:8443/live/#/login?role=student"));
    QCOMPARE(loginPageUrlTest, QStringLiteral("https://web.test.invalid/live/#/login?role=student"));
    QCOMPARE(packageApiUrl, QStringLiteral("https://api.prod.invalid/live/user/package"));
    QCOMPARE(packageApiUrlTest, QStringLiteral("https://api.test.invalid/live/user/package"));
    QCOMPARE(latestVersionNum, QStringLiteral("1.0.0"));
    QCOMPARE(downloadLogPrefix, QStringLiteral("DownloadManager:"));
    QVERIFY(!Deployment::remoteDebuggingEnabled());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
