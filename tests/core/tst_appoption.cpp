#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "appoption.h"
#include "testfiles.h"
#ifdef Q_OS_UNIX
#include "filesizelimit.h"
#endif

// Works on the config.json beside this test's own executable, as the client
// does beside its program.
class TestAppOption : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and each data row, so one case's file, link or
    // folder never reaches the next.
    void cleanup();
    void firstRunWritesDefaults();
    void existingFile_data();
    void existingFile();
    void folderInPlaceOfFile();
    void symbolicLinkIsNotWrittenThrough_data();
    void symbolicLinkIsNotWrittenThrough();
    void setValueKeepsOtherMembers();
#ifdef Q_OS_UNIX
    void failedWriteKeepsOldFile();
#endif
    void unknownKeyReadsEmpty();

private:
    static QString path() { return AppOption::filePath(); }
    static void writeRaw(const QByteArray &bytes);
    static QByteArray readRaw();
};

void TestAppOption::writeRaw(const QByteArray &bytes)
{
    QVERIFY(TestFiles::writeFile(path(), bytes));
}

QByteArray TestAppOption::readRaw()
{
    return TestFiles::readFile(path());
}

void TestAppOption::cleanup()
{
    QFileInfo info(path());
    // The link test has to come first: isDir() follows links, so a link to a folder would
    // otherwise reach removeRecursively().
    if (info.isSymLink())
        QFile::remove(path()); // the link, never what it points at
    else if (info.isDir())
        QDir(path()).removeRecursively();
    else
        QFile::remove(path());
}

void TestAppOption::firstRunWritesDefaults()
{
    QCOMPARE(path(), QCoreApplication::applicationDirPath() + QStringLiteral("/config.json"));
    // Defaults are expected only when no file is there, so a leftover config.json would make the
    // case meaningless.
    QVERIFY(!QFileInfo::exists(path()));
    AppOption::init();
    QCOMPARE(readRaw(), QByteArray("{\n    \"dev_en_on\": \"0\"\n}\n"));
    QCOMPARE(AppOption().value(QStringLiteral("dev_en_on")).toString(), QStringLiteral("0"));
}

void TestAppOption::existingFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("devEnOn");
    QTest::newRow("test environment") << QByteArray("{\"dev_en_on\": \"1\"}") << "1";
    QTest::newRow("only other members") << QByteArray("{\"theme\": \"dark\"}") << "0";
    QTest::newRow("empty") << QByteArray() << "0";
    // The closing brace is missing, so the text does not parse and the default "0" is expected
    // although "1" can be read in it.
    QTest::newRow("broken") << QByteArray("{\"dev_en_on\": \"1\"") << "0";
    QTest::newRow("array") << QByteArray("[\"dev_en_on\", \"1\"]") << "0";
    // The check compares toString(), so a JSON number 1 is expected to read the same as the string
    // "1".
    QTest::newRow("number") << QByteArray("{\"dev_en_on\": 1}") << "1";
}

void TestAppOption::existingFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, devEnOn);
    writeRaw(content);
    AppOption::init();
    QCOMPARE(AppOption().value(QStringLiteral("dev_en_on")).toString(), devEnOn);
    // Never repaired or replaced.
    QCOMPARE(readRaw(), content);
}

void TestAppOption::folderInPlaceOfFile()
{
    // Root ignores permission bits: a folder where the file should be can be
    // neither read nor replaced.
    QVERIFY(QDir().mkpath(path()));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^read file failed\\. error= \".+\"$")));
    AppOption::init();
    QCOMPARE(AppOption().value(QStringLiteral("dev_en_on")).toString(), QStringLiteral("0"));

    // Two messages are expected from one failed save: the reason, then the key and value that were
    // not written.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^open file failed\\. error= \".+\"$")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^write option failed\\. key= \"dev_en_on\"  val= QVariant\\(QString, \"1\"\\)$")));
    AppOption().setValue(QStringLiteral("dev_en_on"), QStringLiteral("1"));
    // The change stays in memory; the folder stays as it was.
    QCOMPARE(AppOption().value(QStringLiteral("dev_en_on")).toString(), QStringLiteral("1"));
    QVERIFY(QFileInfo(path()).isDir());
}

void TestAppOption::symbolicLinkIsNotWrittenThrough_data()
{
    QTest::addColumn<QByteArray>("target"); // empty: a dangling link
    QTest::addColumn<QString>("devEnOn");
    QTest::newRow("dangling") << QByteArray() << "0";
    QTest::newRow("to a file elsewhere") << QByteArray("{\"dev_en_on\": \"1\"}") << "1";
}

// Only a regular file in the program folder is ever written: a link there
// must not carry the options into a file somewhere else.
void TestAppOption::symbolicLinkIsNotWrittenThrough()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, devEnOn);
    // The target lives in a folder of its own, so the listing at the end can show that nothing was
    // added there.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString targetPath = elsewhere.filePath(QStringLiteral("options.json"));
    if (!target.isEmpty()) {
        QFile file(targetPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(target);
    }
    QVERIFY(QFile::link(targetPath, path()));

    const QRegularExpression refused(
        QStringLiteral("^open file failed\\. error= \".*symbolic link.*\"$"));
    // With a dangling link init() is expected to report both a refused write and a failed read. A
    // link to a real file is simply read, and announcing messages there would fail the row when
    // they did not come.
    if (target.isEmpty()) {
        QTest::ignoreMessage(QtDebugMsg, refused);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^read file failed\\. error= ")));
    }
    AppOption::init();
    QCOMPARE(AppOption().value(QStringLiteral("dev_en_on")).toString(), devEnOn);

    // Saving is refused in both rows, even where the link leads to a readable, valid file.
    QTest::ignoreMessage(QtDebugMsg, refused);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^write option failed\\. key= \"theme\"")));
    AppOption().setValue(QStringLiteral("theme"), QStringLiteral("dark"));
    QCOMPARE(AppOption().value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));

    // The link is left as it is, and so is whatever it points at.
    QCOMPARE(QFileInfo(path()).symLinkTarget(), targetPath);
    // A write through the dangling link would have created the target, so it must still be absent.
    QCOMPARE(QFileInfo::exists(targetPath), !target.isEmpty());
    if (!target.isEmpty())
        QCOMPARE(readRaw(), target);
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             target.isEmpty() ? QStringList() : QStringList{QStringLiteral("options.json")});
}

void TestAppOption::setValueKeepsOtherMembers()
{
    writeRaw("{\"theme\": \"dark\"}");
    AppOption::init();
    AppOption().setValue(QStringLiteral("dev_en_on"), QStringLiteral("1"));
    QCOMPARE(readRaw(), QByteArray("{\n    \"dev_en_on\": \"1\",\n    \"theme\": \"dark\"\n}\n"));
}

#ifdef Q_OS_UNIX
// A disk that fills while the options are written: the old file stays whole
// and no temporary file is left beside it.
void TestAppOption::failedWriteKeepsOldFile()
{
    const QByteArray old("{\"theme\": \"dark\"}");
    writeRaw(old);
    AppOption::init();

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^write file failed\\. error= \".+\"$")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^write option failed\\. key= \"notes\"")));
    {
        // The disk takes 1 KiB, the note is many times that.
        const int diskBytes = 1024;
        FileSizeLimit full{rlim_t(diskBytes)};
        QVERIFY(full.ok());
        AppOption().setValue(QStringLiteral("notes"), QString(64 * diskBytes, QLatin1Char('x')));
    }

    QCOMPARE(readRaw(), old);
    QCOMPARE(QDir(QFileInfo(path()).path()).entryList({QStringLiteral("config.json*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("config.json")});
}
#endif

void TestAppOption::unknownKeyReadsEmpty()
{
    AppOption::init();
    const QVariant value = AppOption().value(QStringLiteral("no_such_key"));
    // Only the string form is compared, so an invalid QVariant and one holding an empty string
    // both pass.
    QCOMPARE(value.toString(), QString());
}

// No display is needed, but the application object is: applicationDirPath() depends on it.
QTEST_GUILESS_MAIN(TestAppOption)
#include "tst_appoption.moc"
