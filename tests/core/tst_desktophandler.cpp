/*
 * Checks which handler DesktopHandler reports for a package file and for an https link. A made-up
 * desktop is steered through environment variables, which child processes inherit: initTestCase()
 * writes the package once, init() empties the desktop's folders before each row, and addEntry()
 * puts in the one application a row calls for. Each test then compares the type, the handler and
 * the found flag of a single lookup.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "desktophandler.h"

// What the desktop would open a package or a link with, asked of the real
// xdg-mime on a desktop of the test's own: data and configuration folders
// in a temporary folder, no desktop environment of a known kind.
class TestDesktopHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void package_data();
    void package();
    void webLink_data();
    void webLink();

private:
    void addEntry(const QString &name, const QByteArray &exec, const QByteArray &type, bool isDefault);

    QTemporaryDir m_desktop;
    QString m_package;
};

void TestDesktopHandler::initTestCase()
{
    // A failure here ends the run before the first row, so a machine without the tool gives this
    // one clear message.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty(), "needs xdg-utils");
    // An ar archive that opens with "debian-binary": how a package is told
    // by its bytes, whatever its name.
    m_package = m_desktop.filePath(QStringLiteral("Zel_Installer_V2.0.0.deb"));
    QFile package(m_package);
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.write("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n");
    package.close();
    // Set once for the whole run, as init() leaves this variable alone.
    qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
}

void TestDesktopHandler::init()
{
    // A fresh desktop for each row.
    for (const char *sub : {"data", "system", "config"})
        QDir(m_desktop.filePath(QLatin1String(sub))).removeRecursively();
    // Only these three folders are emptied, so the package file beside them lasts for all rows.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_desktop.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_desktop.filePath(QStringLiteral("system"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_desktop.filePath(QStringLiteral("config"))));
    // Clears the user's own setting as well as that of an earlier row: "nothing" runs after
    // "$BROWSER" and would otherwise still find /bin/true.
    qunsetenv("BROWSER");
}

// The entry goes into the system data folder and the default into the user's configuration, the
// two places that init() points the XDG variables at. Both folders are made on demand because
// init() removes them.
void TestDesktopHandler::addEntry(const QString &name, const QByteArray &exec, const QByteArray &type, bool isDefault)
{
    const QString folder = m_desktop.filePath(QStringLiteral("system/applications"));
    QVERIFY(QDir().mkpath(folder));
    QFile entry(folder + QLatin1Char('/') + name);
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec + "\nMimeType=" + type + ";\n");
    entry.close();
    if (!isDefault)
        return;
    QVERIFY(QDir().mkpath(m_desktop.filePath(QStringLiteral("config"))));
    QFile list(m_desktop.filePath(QStringLiteral("config/mimeapps.list")));
    // Append creates the file when it is missing, and init() has removed any older one. For the
    // installer the line reads application/vnd.debian.binary-package=zel-test-installer.desktop.
    QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Append));
    list.write("[Default Applications]\n" + type + "=" + name.toUtf8() + "\n");
}

void TestDesktopHandler::package_data()
{
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("found");

    // An empty exec means that no entry is written at all, so isDefault has no effect in this row.
    QTest::newRow("no software installer") << QByteArray() << false << false;
    QTest::newRow("a software installer") << QByteArray("/bin/true %f") << true << true;
    // Named as the default, but its program is gone (an uninstalled store).
    QTest::newRow("installer's program missing") << QByteArray("/nonexistent/software-installer %f") << true << false;
    // A bare program name has to be looked up on PATH, unlike the absolute path two rows above.
    QTest::newRow("installer by name on PATH") << QByteArray("true %f") << true << true;
}

void TestDesktopHandler::package()
{
    QFETCH(QByteArray, exec);
    QFETCH(bool, isDefault);
    QFETCH(bool, found);
    if (!exec.isEmpty())
        addEntry(QStringLiteral("zel-test-installer.desktop"), exec, "application/vnd.debian.binary-package", isDefault);

    const DesktopHandler::Lookup lookup = DesktopHandler::forFile(m_package);
    // The type is expected in every row, even where no installer is found.
    QCOMPARE(lookup.type, QStringLiteral("application/vnd.debian.binary-package"));
    QCOMPARE(lookup.found, found);
    // An entry whose program is missing must leave the handler empty too, not just clear the found
    // flag.
    QCOMPARE(lookup.handler, found ? QStringLiteral("zel-test-installer.desktop") : QString());
}

void TestDesktopHandler::webLink_data()
{
    QTest::addColumn<QByteArray>("browser");
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QString>("handler");

    QTest::newRow("the browser's entry") << QByteArray() << true << "zel-test-browser.desktop";
    // The variable holds a colon-separated list: the first program does not exist, so the second
    // is expected, reported as a path and not as a desktop entry.
    QTest::newRow("$BROWSER") << QByteArray("/nonexistent/browser:/bin/true") << false << "/bin/true";
    QTest::newRow("nothing") << QByteArray() << false << "";
}

void TestDesktopHandler::webLink()
{
    QFETCH(QByteArray, browser);
    QFETCH(bool, entry);
    QFETCH(QString, handler);
    // Only the "nothing" row has an empty handler. PATH is still the machine's own, so a real
    // browser could answer there; QSKIP then leaves out this row alone.
    if (handler.isEmpty()) {
        for (const char *known : {"x-www-browser", "firefox", "chromium", "www-browser", "lynx", "w3m"}) {
            if (!QStandardPaths::findExecutable(QLatin1String(known)).isEmpty())
                QSKIP("a browser is installed on this machine");
        }
    }
    if (!browser.isEmpty())
        qputenv("BROWSER", browser);
    if (entry)
        addEntry(QStringLiteral("zel-test-browser.desktop"), "/bin/true %u", "x-scheme-handler/https", true);

    // The expected type follows from the scheme alone: https gives x-scheme-handler/https, the
    // same type the entry above is registered for.
    const DesktopHandler::Lookup lookup = DesktopHandler::forUrl(QUrl(QStringLiteral("https://help.zel.example/faq")));
    QCOMPARE(lookup.type, QStringLiteral("x-scheme-handler/https"));
    QCOMPARE(lookup.handler, handler);
    QCOMPARE(lookup.found, !handler.isEmpty());
}

QTEST_GUILESS_MAIN(TestDesktopHandler)
#include "tst_desktophandler.moc"
