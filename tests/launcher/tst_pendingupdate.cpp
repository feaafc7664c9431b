// A version waiting in "pending" put in place by the launcher: the old one's
// files go, the student's files stay, a cut apply goes on, a failed one is
// rolled back whole, and nothing moves while the client runs. Laid out as the
// installer lays it out (records with backslashes and CR LF).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "launcher.h"
#include "pendingupdate.h"
#include "testfiles.h"

using Launcher::ApplyResult;
using namespace TestFiles;

class tst_PendingUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void applies_data();
    void applies();
    void clientRunningKeepsEverything();
    void failedApplyRollsBack();
    void leftoversByRecordOnly_data();
    void leftoversByRecordOnly();

private:
    // The old version installed, the new one pending (complete when ready).
    void layOut(bool ready, bool oldInstalled = true);
    QMap<QString, QByteArray> contents() const;
    QString path(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

namespace {

const QString program = QFileInfo(Launcher::clientProgram(QStringLiteral("x"))).fileName();
// Old and new share the program and one image; each has one of its own.
const QStringList oldFiles = {program, QStringLiteral("app-res/img/logo.png"), QStringLiteral("old.dll")};
const QStringList newFiles = {program, QStringLiteral("app-res/img/logo.png"), QStringLiteral("lib/new.dll")};
// The student's, beside and below the installed files.
const QMap<QString, QByteArray> ownFiles = {{QStringLiteral("config.json"), "{\"dev_en_on\":\"0\"}"},
                                            {QStringLiteral("report.doc"), "mine"},
                                            {QStringLiteral("report.doc.old"), "mine too"},
                                            {QStringLiteral("app-res/notes.old"), "mine"}};

QByteArray record(const QStringList &names)
{
    QByteArray bytes;
    for (const QString &name : names)
        bytes += QDir::toNativeSeparators(name).replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8() + "\r\n";
    return bytes;
}

QMap<QString, QByteArray> expectedAfter(const QStringList &files, const QByteArray &version)
{
    QMap<QString, QByteArray> expected = ownFiles;
    for (const QString &name : files)
        expected.insert(name, version + ' ' + name.toUtf8());
    expected.insert(QStringLiteral("Zel_files.txt"), record(files));
    expected.insert(QStringLiteral("Zel_config.ini"), "[version]\r\nver=" + version + "\r\n");
    return expected;
}

} // namespace

void tst_PendingUpdate::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath(QStringLiteral("Zel_Live_Client"));
}

void tst_PendingUpdate::layOut(bool ready, bool oldInstalled)
{
    const QMap<QString, QByteArray> old = oldInstalled ? expectedAfter(oldFiles, "1.0.2") : ownFiles;
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        QVERIFY(writeFile(path(it.key()), it.value(), Folders::Make));
    if (oldInstalled)
        QVERIFY(QFile::setPermissions(path(program), QFile::permissions(path(program)) | QFile::ExeOwner));
    const QString pending = Launcher::pendingFolder(m_folder);
    QMap<QString, QByteArray> next = expectedAfter(newFiles, "2.0.0");
    for (const QString &own : ownFiles.keys())
        next.remove(own);
    for (auto it = next.cbegin(); it != next.cend(); ++it)
        QVERIFY(writeFile(pending + QLatin1Char('/') + it.key(), it.value(), Folders::Make));
    if (ready)
        QVERIFY(writeFile(Launcher::readyMarker(m_folder), "version=2.0.0\r\n", Folders::Make));
}

QMap<QString, QByteArray> tst_PendingUpdate::contents() const
{
    QMap<QString, QByteArray> found;
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            found.insert(QDir(m_folder).relativeFilePath(file.fileName()), file.readAll());
    }
    return found;
}

void tst_PendingUpdate::applies_data()
{
    QTest::addColumn<bool>("oldInstalled");
    QTest::addColumn<int>("cutAfter");
    // -1: a whole apply; n: one cut short after n of the old files went
    // aside and, past that, as many of the new ones came in.
    QTest::newRow("first install") << false << -1;
    QTest::newRow("whole") << true << -1;
    QTest::newRow("cut while the old files go aside") << true << 1;
    QTest::newRow("cut while the new files come in") << true << 7;
}

void tst_PendingUpdate::applies()
{
    QFETCH(bool, oldInstalled);
    QFETCH(int, cutAfter);
    layOut(true, oldInstalled);
    if (cutAfter >= 0) {
        // What an apply killed part-way leaves: its journals and the files it moved.
        const QString aside = m_folder + QStringLiteral("/replaced/");
        const QStringList outgoing = oldFiles + QStringList{QStringLiteral("Zel_config.ini"), QStringLiteral("Zel_files.txt")};
        const int out = qMin(cutAfter, int(outgoing.size()));
        for (int i = 0; i < out; ++i) {
            QVERIFY(writeFile(aside + QStringLiteral("Zel_replaced.txt"), record(outgoing.mid(0, i + 1)), Folders::Make));
            QDir().mkpath(QFileInfo(aside + outgoing[i]).absolutePath());
            QVERIFY(QFile::rename(path(outgoing[i]), aside + outgoing[i]));
        }
        const QStringList incoming = newFiles.mid(0, cutAfter - out);
        for (const QString &name : incoming) {
            if (QFile::exists(path(name)))
                continue;
            QVERIFY(writeFile(aside + QStringLiteral("Zel_moved_in.txt"), record(incoming), Folders::Make));
            QDir().mkpath(QFileInfo(path(name)).absolutePath());
            QVERIFY(QFile::rename(Launcher::pendingFolder(m_folder) + QLatin1Char('/') + name, path(name)));
        }
    }

    QCOMPARE(Launcher::applyPendingUpdate(m_folder), ApplyResult::Applied);
    QCOMPARE(contents(), expectedAfter(newFiles, "2.0.0"));
    QVERIFY(!QFileInfo::exists(Launcher::pendingFolder(m_folder)));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("replaced"))));
    // Nothing is left to do.
    QCOMPARE(Launcher::applyPendingUpdate(m_folder), ApplyResult::Nothing);
}

void tst_PendingUpdate::clientRunningKeepsEverything()
{
    // The program in use: a running copy of a real binary under its name.
    layOut(true);
    QVERIFY(QFile::remove(path(program)));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), path(program)));
    QProcess client;
    client.start(path(program), {QStringLiteral("30")});
    QVERIFY(client.waitForStarted());
    const QMap<QString, QByteArray> before = contents();

    QVERIFY(Launcher::clientRunning(m_folder));
    QCOMPARE(Launcher::applyPendingUpdate(m_folder), ApplyResult::ClientRunning);
    QCOMPARE(contents(), before);
    client.kill();
    client.waitForFinished();
    QVERIFY(!Launcher::clientRunning(m_folder));
}

void tst_PendingUpdate::failedApplyRollsBack()
{
    // A half-written pending version (no marker) is not touched, nor is the
    // old one; neither is either when a new file cannot be put in place.
    layOut(false);
    const QMap<QString, QByteArray> before = contents();
    QCOMPARE(Launcher::applyPendingUpdate(m_folder), ApplyResult::Nothing);
    QCOMPARE(contents(), before);

    QVERIFY(writeFile(Launcher::readyMarker(m_folder), "version=2.0.0\r\n", Folders::Make));
    // A folder of the student's where a new file should go.
    QVERIFY(writeFile(path(QStringLiteral("lib/new.dll/keep.txt")), "mine", Folders::Make));
    const QMap<QString, QByteArray> held = contents();
    QCOMPARE(Launcher::applyPendingUpdate(m_folder), ApplyResult::Failed);
    QCOMPARE(contents(), held);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("replaced"))));
}

void tst_PendingUpdate::leftoversByRecordOnly_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("an installed client") << true;
    QTest::newRow("no client: a folder of the student's") << false;
}

void tst_PendingUpdate::leftoversByRecordOnly()
{
    // What older installers renamed aside goes; the student's "X.old" beside
    // "X", here and in a sub-folder, stays, and so does anything a damaged
    // record names outside the folder.
    QFETCH(bool, installed);
    const QMap<QString, QByteArray> own = {{QStringLiteral("report.doc"), "a"},
                                           {QStringLiteral("report.doc.old"), "b"},
                                           {QStringLiteral("sub/report.doc"), "c"},
                                           {QStringLiteral("sub/report.doc.old"), "d"}};
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        QVERIFY(writeFile(path(it.key()), it.value(), Folders::Make));
    const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
    QVERIFY(writeFile(outside + QStringLiteral(".old"), "outside", Folders::Make));
    QMap<QString, QByteArray> expected = own;
    if (installed) {
        QVERIFY(writeFile(path(QStringLiteral("Zel_files.txt")),
                          record(oldFiles) + "..\\outside.txt\r\nC:\\outside.txt\r\n", Folders::Make));
        for (const QString &name : oldFiles) {
            QVERIFY(writeFile(path(name), "installed", Folders::Make));
            QVERIFY(writeFile(path(name + QStringLiteral(".old")), "renamed aside", Folders::Make));
            expected.insert(name, "installed");
        }
        expected.insert(QStringLiteral("Zel_files.txt"), contents().value(QStringLiteral("Zel_files.txt")));
    }

    Launcher::removeLeftovers(m_folder);
    QCOMPARE(contents(), expected);
    QVERIFY(QFile::exists(outside + QStringLiteral(".old")));
}

QTEST_GUILESS_MAIN(tst_PendingUpdate)
#include "tst_pendingupdate.moc"
