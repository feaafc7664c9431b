// cmake --install into a prefix under a temporary folder (a user's ~/.local,
// or /usr and /usr/local under DESTDIR) gives the layout the launcher and the
// desktop expect; the desktop entry's launcher starts the client, and the
// install manifest lists every file, so that uninstalling leaves nothing.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "installedtree.h"
#include "manifestguard.h"

namespace {

// Every file and link below root, as absolute paths.
QSet<QString> filesBelow(const QString &root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

} // namespace

class tst_InstallLayout : public QObject
{
    Q_OBJECT

private slots:
    void installStartUninstall_data();
    void installStartUninstall();

private:
    void checkUninstall(const QString &destDir, const QString &root);

    ManifestGuard m_manifest{QStringLiteral(ZEL_BINARY_DIR "/install_manifest.txt")};
    QTemporaryDir m_dir;
};

void tst_InstallLayout::installStartUninstall_data()
{
    QTest::addColumn<QString>("destDir");
    QTest::addColumn<QString>("prefix");

    // Blanks, a dollar and a percent sign: the entry's quoting must hold.
    QTest::newRow("user prefix") << QString() << m_dir.filePath(QStringLiteral("home $HOME 100%/.local"));
    QTest::newRow("/usr under DESTDIR") << m_dir.filePath(QStringLiteral("package root")) << "/usr";
    QTest::newRow("/usr/local under DESTDIR") << m_dir.filePath(QStringLiteral("local root")) << "/usr/local";
}

void tst_InstallLayout::installStartUninstall()
{
    QFETCH(QString, destDir);
    QFETCH(QString, prefix);
    QVERIFY(m_dir.isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    if (!destDir.isEmpty())
        env.insert(QStringLiteral("DESTDIR"), destDir);
    QProcess install;
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZEL_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(ZEL_BINARY_DIR), QStringLiteral("--prefix"), prefix});
    QVERIFY(install.waitForFinished(240000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());

    const QString root = destDir + prefix;
    InstalledTree::checkLayout(root);
    if (QTest::currentTestFailed())
        return;
    InstalledTree::checkDesktopEntry(root, prefix);
    if (QTest::currentTestFailed())
        return;
    // As the desktop starts it: the entry's program, where DESTDIR puts it.
    const QStringList exec = InstalledTree::execArguments(
        InstalledTree::desktopEntryValue(InstalledTree::desktopEntry(root), QStringLiteral("Exec")));
    QVERIFY(!exec.isEmpty());
    InstalledTree::checkStart(root, destDir + exec.first(), exec.mid(1), m_dir.path());
    if (QTest::currentTestFailed())
        return;
    checkUninstall(destDir, root);
}

// The manifest names the files as they are once in place; under DESTDIR
// they lie below it.
void tst_InstallLayout::checkUninstall(const QString &destDir, const QString &root)
{
    QFile manifest(QStringLiteral(ZEL_BINARY_DIR "/install_manifest.txt"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QSet<QString> listed;
    for (const QByteArray &line : manifest.readAll().split('\n')) {
        if (!line.isEmpty())
            listed.insert(destDir + QString::fromUtf8(line));
    }
    QCOMPARE(listed, filesBelow(root));

    for (const QString &file : listed)
        QVERIFY2(QFile::remove(file), qPrintable(file));
    QCOMPARE(filesBelow(root), QSet<QString>());
}

QTEST_GUILESS_MAIN(tst_InstallLayout)
#include "tst_installlayout.moc"
