// What Windows shows of our programs before it runs them: the version
// resource (Explorer's details, the Add/Remove entry), the icon (Explorer,
// the shortcuts, the task bar) and the manifest (DPI awareness, the common
// controls' style, no elevation), read from the built files.
#include <QFile>
#include <QtTest>

#include "peresources.h"
#include "testfiles.h"

class tst_WindowsResources : public QObject
{
    Q_OBJECT

private slots:
    void versionResource_data();
    void versionResource();
    void iconAndManifest_data();
    void iconAndManifest();
    void notAnImage();
};

void tst_WindowsResources::versionResource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("originalName");

    QTest::newRow("launcher.exe") << QStringLiteral(ZEL_LAUNCHER_DIR "/launcher.exe") << QStringLiteral("launcher.exe");
    QTest::newRow("shellpath.dll") << QStringLiteral(ZEL_SHELLPATH_DLL) << QStringLiteral("shellpath.dll");
    // makensis writes no file name of its own.
    QTest::newRow("installer") << QStringLiteral(ZEL_INSTALLER) << QString();
}

void tst_WindowsResources::versionResource()
{
    QFETCH(QString, path);
    QFETCH(QString, originalName);

    QString error;
    const QList<PeResource> resources = peResources(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QList<PeVersionInfo> versions;
    for (const PeResource &resource : resources) {
        if (resource.type == PeVersion)
            versions << peVersionInfo(resource.data);
    }
    QVERIFY(!versions.isEmpty());
    for (const PeVersionInfo &info : versions) {
        QVERIFY(info.valid);
        QCOMPARE(info.productVersion, QStringLiteral(ZEL_PROJECT_VERSION ".0"));
        QCOMPARE(info.fileVersion, QStringLiteral(ZEL_PROJECT_VERSION ".0"));
        QCOMPARE(info.strings.value(QStringLiteral("ProductVersion")), QStringLiteral(ZEL_PROJECT_VERSION));
        QCOMPARE(info.strings.value(QStringLiteral("FileVersion")), QStringLiteral(ZEL_PROJECT_VERSION));
        QCOMPARE(info.strings.value(QStringLiteral("ProductName")), QStringLiteral(ZEL_INSTALL_NAME));
        QCOMPARE(info.strings.value(QStringLiteral("CompanyName")), QString::fromUtf8(ZEL_COPYRIGHT_HOLDER));
        QVERIFY(!info.strings.value(QStringLiteral("FileDescription")).isEmpty());
        if (!originalName.isEmpty())
            QCOMPARE(info.strings.value(QStringLiteral("OriginalFilename")), originalName);
    }
}

void tst_WindowsResources::iconAndManifest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("manifest");

    QTest::newRow("launcher.exe") << QStringLiteral(ZEL_LAUNCHER_DIR "/launcher.exe") << true;
    QTest::newRow("installer") << QStringLiteral(ZEL_INSTALLER) << true;
}

void tst_WindowsResources::iconAndManifest()
{
    QFETCH(QString, path);
    QFETCH(bool, manifest);

    const QList<PeResource> resources = peResources(path);
    const QList<QByteArray> ico = icoImages(TestFiles::readFile(QStringLiteral(ZEL_WINDOWS_RESOURCE_DIR "/zel.ico")));
    QVERIFY(ico.size() >= 4);
    // The first group is the program's own icon: every image of the file,
    // byte for byte.
    const auto group = std::find_if(resources.begin(), resources.end(),
                                    [](const PeResource &r) { return r.type == PeGroupIcon; });
    QVERIFY(group != resources.end());
    QCOMPARE(groupIconImages(resources, *group), ico);

    if (!manifest)
        return;
    QByteArray text;
    for (const PeResource &resource : resources) {
        if (resource.type == PeManifest && resource.id == 1)
            text = resource.data;
    }
    QVERIFY(!text.isEmpty());
    // System DPI aware, as the client's start-up asks (the client's
    // second request then fails with the "manifest was used" line).
    QVERIFY2(text.contains("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"),
             text.constData());
    QVERIFY(text.contains("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    QVERIFY(text.contains("level=\"asInvoker\""));
}

void tst_WindowsResources::notAnImage()
{
    QString error;
    QVERIFY(peResources(QStringLiteral(ZEL_WINDOWS_RESOURCE_DIR "/zel.ico"), &error).isEmpty());
    QCOMPARE(error, QStringLiteral("not a PE image"));
}

QTEST_GUILESS_MAIN(tst_WindowsResources)
#include "tst_windowsresources.moc"
