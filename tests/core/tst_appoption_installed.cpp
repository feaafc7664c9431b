#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "appoption.h"
#include "testfiles.h"

// A program folder that the user cannot write, as a packaged install under
// /usr is: CTest runs this in a mount namespace where the test's own folder
// is mounted read-only, with a deployment config.json put there before.
class TestAppOptionInstalled : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void systemFolders_data();
    void systemFolders();
    void optionKeptInUsersFile();

private:
    QTemporaryDir m_home;
};

void TestAppOptionInstalled::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    // Without the read-only mount this test proves nothing.
    QVERIFY2(!QFileInfo(QCoreApplication::applicationDirPath()).isWritable(),
             "the program folder must be mounted read-only");
}

void TestAppOptionInstalled::systemFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("system");
    QTest::newRow("Debian package") << "/usr/lib/zel" << true;
    QTest::newRow("local prefix") << "/usr/local/lib/zel" << true;
    QTest::newRow("opt") << "/opt/zel" << true;
    QTest::newRow("not cleaned") << "/usr/../usr/lib/zel" << true;
    QTest::newRow("home prefix") << "/home/student/zel/lib/zel" << false;
    QTest::newRow("a name that only starts alike") << "/usrdata/zel" << false;
    QTest::newRow("build tree") << "/work/build/bin" << false;
}

void TestAppOptionInstalled::systemFolders()
{
    QFETCH(QString, folder);
    QFETCH(bool, system);
    QCOMPARE(AppOption::isSystemFolder(folder), system);
}

void TestAppOptionInstalled::optionKeptInUsersFile()
{
    const QString deployment = AppOption::programFilePath();
    const QByteArray deploymentBytes = TestFiles::readFile(deployment);
    QVERIFY(!deploymentBytes.isEmpty());

    AppOption::init();
    QVERIFY(AppOption::userFileInUse());
    QCOMPARE(AppOption::filePath(), m_home.path() + QStringLiteral("/Zel/config.json"));
    // Nothing is created at start: the deployment's choice holds.
    QVERIFY(!QFileInfo::exists(AppOption::filePath()));
    QVERIFY(AppOption::testEnvironmentSelected());

    AppOption().setValue(QStringLiteral("theme"), QStringLiteral("light"));
    QCOMPARE(QJsonDocument::fromJson(TestFiles::readFile(AppOption::filePath())).object(),
             QJsonObject({{QStringLiteral("theme"), QStringLiteral("light")}}));

    // The next start sees both, and the user's value wins over the deployment's.
    AppOption().setValue(QStringLiteral("dev_en_on"), QStringLiteral("0"));
    AppOption::init();
    QCOMPARE(AppOption().value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
    QVERIFY(!AppOption::testEnvironmentSelected());
    QCOMPARE(TestFiles::readFile(deployment), deploymentBytes);
    QCOMPARE(QDir(QCoreApplication::applicationDirPath()).entryList({QStringLiteral("config.json*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("config.json")});
}

QTEST_GUILESS_MAIN(TestAppOptionInstalled)
#include "tst_appoption_installed.moc"
