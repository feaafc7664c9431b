#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>

#include "appoption.h"
#include "testfiles.h"
#include "windowplacement.h"

// The files the client keeps for the user, met as a hostile folder would
// hold them: a link planted in their place, a pipe, a device, a giant.
class TestSettingsFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stateIsNeverWrittenThroughALink_data();
    void stateIsNeverWrittenThroughALink();
    void onlySmallRegularFilesAreRead_data();
    void onlySmallRegularFilesAreRead();

private:
    // Puts the form in place of `path`; its target (if any) in m_elsewhere.
    void plant(const QString &form, const QString &path);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_elsewhere;
};

namespace {

const QByteArray victim("the user's own file\n");


// Runs the read on a thread of its own: a pipe would block it for good, and
// the test must be able to say so. A blocked reader is set free by opening
// the pipe for writing.
template <typename Read>
bool finishesSoon(const QString &path, Read read, bool *result)
{
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(3)) == std::future_status::ready) {
        *result = done.get();
        return true;
    }
    QFile writer(path);
    writer.open(QIODevice::WriteOnly);
    writer.close();
    done.wait();
    return false;
}

} // namespace

void TestSettingsFiles::init()
{
    cleanup();
    m_folder.reset(new QTemporaryDir);
    m_elsewhere.reset(new QTemporaryDir);
    QVERIFY(m_folder->isValid() && m_elsewhere->isValid());
}

void TestSettingsFiles::cleanup()
{
    const QString config = AppOption::filePath();
    if (QFileInfo(config).isDir() && !QFileInfo(config).isSymLink())
        QDir(config).removeRecursively();
    else
        QFile::remove(config);
}

void TestSettingsFiles::plant(const QString &form, const QString &path)
{
    const QString target = m_elsewhere->filePath(QStringLiteral("target"));
    if (form == QLatin1String("link to a file")) {
        QVERIFY(TestFiles::writeFile(target, victim));
        QVERIFY(QFile::link(target, path));
    } else if (form == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(target, path));
    } else if (form == QLatin1String("link to a folder")) {
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, path));
    } else if (form == QLatin1String("pipe")) {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (form == QLatin1String("link to /dev/zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (form == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (form == QLatin1String("over the bound")) {
        // Valid JSON up front, then blanks to the bound and one byte more.
        QVERIFY(TestFiles::writeFile(path, QByteArray("{\"dev_en_on\": \"1\", \"x\": 0, \"y\": 0}")
                                               + QByteArray(int(AppOption::maxFileBytes), ' ')));
    } else if (form == QLatin1String("link to a good file")) {
        QVERIFY(TestFiles::writeFile(target, QByteArray(R"({"x": 10, "y": 20, "width": 900, "height": 600, "maximized": false, "dev_en_on": "1"})")));
        QVERIFY(QFile::link(target, path));
    } else {
        QFAIL("unknown form");
    }
}

void TestSettingsFiles::stateIsNeverWrittenThroughALink_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("saved");
    QTest::newRow("link to a file") << "link to a file" << true;
    QTest::newRow("dangling link") << "dangling link" << true;
    QTest::newRow("link to a folder") << "link to a folder" << true;
    QTest::newRow("pipe") << "pipe" << true;
    // A folder is the user's own: never removed, so nothing is saved.
    QTest::newRow("folder") << "folder" << false;
}

// A link or a pipe in the place of window.json is replaced by a regular
// file; whatever it named stays as it was.
void TestSettingsFiles::stateIsNeverWrittenThroughALink()
{
    QFETCH(QString, form);
    QFETCH(bool, saved);
    const QString path = m_folder->filePath(QStringLiteral("window.json"));
    plant(form, path);
    const QStringList elsewhereBefore = QDir(m_elsewhere->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    WindowPlacement::State state;
    state.geometry = QRect(11, 22, 900, 600);
    state.maximised = true;
    bool result = false;
    QVERIFY2(finishesSoon(path, [&] { return WindowPlacement::save(path, state); }, &result),
             "saving waited on the pipe");
    QCOMPARE(result, saved);

    const QString target = m_elsewhere->filePath(QStringLiteral("target"));
    if (form == QLatin1String("link to a file"))
        QCOMPARE(TestFiles::readFile(target), victim);
    QCOMPARE(QDir(m_elsewhere->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), elsewhereBefore);
    if (form == QLatin1String("link to a folder"))
        QVERIFY(QDir(target).isEmpty());
    const QFileInfo info(path);
    if (!saved) {
        QVERIFY(info.isDir());
        return;
    }
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
    WindowPlacement::State back;
    QVERIFY(WindowPlacement::load(path, &back));
    QCOMPARE(back.geometry, state.geometry);
    QCOMPARE(back.maximised, true);
}

void TestSettingsFiles::onlySmallRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("read");
    for (const char *file : {"window.json", "config.json"}) {
        const QString name = QLatin1String(file);
        QTest::addRow("%s, pipe", file) << name << "pipe" << false;
        QTest::addRow("%s, link to /dev/zero", file) << name << "link to /dev/zero" << false;
        QTest::addRow("%s, folder", file) << name << "folder" << false;
        QTest::addRow("%s, over the bound", file) << name << "over the bound" << false;
        QTest::addRow("%s, dangling link", file) << name << "dangling link" << false;
        // A deployment may link its file: a link to a small regular file is read.
        QTest::addRow("%s, link to a good file", file) << name << "link to a good file" << true;
    }
}

// Anything but a small regular file gives the defaults at once: no wait on
// a pipe, no endless read of a device, nothing held beyond the bound.
void TestSettingsFiles::onlySmallRegularFilesAreRead()
{
    QFETCH(QString, file);
    QFETCH(QString, form);
    QFETCH(bool, read);
    const bool config = file == QLatin1String("config.json");
    const QString path = config ? AppOption::filePath() : m_folder->filePath(file);
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    plant(form, path);

    bool result = false;
    const bool finished = finishesSoon(
        path,
        [&] {
            if (!config) {
                WindowPlacement::State state;
                return WindowPlacement::load(path, &state) && state.geometry == QRect(10, 20, 900, 600);
            }
            AppOption::init();
            return AppOption().value(QStringLiteral("dev_en_on")).toString() == QLatin1String("1");
        },
        &result);
    QVERIFY2(finished, "the read waited on the pipe");
    QCOMPARE(result, read);
    // The reader changed nothing in the file's place.
    QCOMPARE(QFileInfo(path).isSymLink(), form.contains(QLatin1String("link")));
}

QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "tst_settingsfiles.moc"
