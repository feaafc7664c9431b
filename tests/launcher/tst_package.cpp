// The Debian package, made by cpack from the built tree: its fields, what
// lintian, appstreamcli and Debian's copyright parser say of it, and its
// tree unpacked with dpkg-deb into a temporary root, where the launcher
// behind /usr/bin/zel starts the client.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "installedtree.h"
#include "manifestguard.h"
#include "metainfo.h"

namespace {

// The exit code stays -1 and the output empty when a program could not start, crashed or ran out
// of time. Checks for 0, or for 0 and above, therefore catch these cases as well.
struct Result {
    int exitCode = -1;
    QByteArray output;
};

// Blocks until the program ends. Arguments are passed as a list without a shell, so paths need no
// quoting. An empty folder means the test's own working folder.
Result run(const QString &program, const QStringList &arguments, const QString &folder = QString(),
           int timeoutMs = 120000)
{
    QProcess process;
    // Error text goes into the same output, because the checks print it on failure and some search
    // it for complaints.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

// The full path of a program on the PATH, or an empty string. initTestCase() checks the names
// first, so the tests use the result without looking.
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

// The package is built and unpacked once, in initTestCase(), and the tests then share the file and
// the tree. If that step fails, Qt Test runs none of them. A test that changed the tree would
// affect those declared after it.
class tst_Package : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fields();
    void lintianFindsNoError();
    void listing();
    void copyright();
    void layout();
    void startsFromTheLink();

private:
    // As a member it exists before initTestCase() runs cpack and lives until the last test is
    // done.
    ManifestGuard m_manifest{QStringLiteral(ZEL_BINARY_DIR "/install_manifest.txt")};
    QTemporaryDir m_dir;
    QString m_deb;
    // The unpacked package, standing in for the file system's root: /usr/bin/zel is found at
    // usr/bin/zel below it.
    QString m_root;
};

void tst_Package::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Checked up front, so a missing program is reported by name and not as a puzzling failure
    // later. dpkg-shlibdeps is not called in this test; it is what fills in the Depends field.
    for (const char *name : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "appstreamcli"})
        QVERIFY2(!tool(name).isEmpty(), name);

    const QString out = m_dir.filePath(QStringLiteral("out"));
    // The package goes to the temporary folder, not the build tree. Four minutes are allowed,
    // twice the usual limit.
    const Result cpack = run(QStringLiteral(ZEL_CPACK_COMMAND),
                             {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out,
                              QStringLiteral("--config"), QStringLiteral(ZEL_BINARY_DIR "/CPackConfig.cmake")},
                             QStringLiteral(ZEL_BINARY_DIR), 240000);
    QVERIFY2(cpack.exitCode == 0, cpack.output.constData());
    m_deb = out + QStringLiteral("/zel_" ZEL_PROJECT_VERSION "_amd64.deb");
    // The name is made of the project version and the architecture, so version 1.2.0 gives
    // zel_1.2.0_amd64.deb. A package named otherwise stops here, even if cpack reported success.
    QVERIFY2(QFileInfo(m_deb).isFile(), cpack.output.constData());

    m_root = m_dir.filePath(QStringLiteral("root"));
    // This only unpacks the files: no root rights are needed, no dependency is checked and no
    // package script runs.
    const Result extract = run(tool("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root});
    QVERIFY2(extract.exitCode == 0, extract.output.constData());
}

void tst_Package::fields()
{
    const Result info = run(tool("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Package"),
                                               QStringLiteral("Version"), QStringLiteral("Architecture"),
                                               QStringLiteral("Depends"), QStringLiteral("Section"),
                                               QStringLiteral("Homepage")});
    QCOMPARE(info.exitCode, 0);
    QMap<QString, QString> field;
    // Splits at the first colon followed by a blank and keeps the rest whole: "Depends: libc6 (>=
    // 2.14)" gives "Depends" and "libc6 (>= 2.14)". A field the package lacks later reads as an
    // empty string and fails its comparison.
    for (const QString &line : QString::fromUtf8(info.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        field.insert(line.section(QStringLiteral(": "), 0, 0), line.section(QStringLiteral(": "), 1));
    QCOMPARE(field.value(QStringLiteral("Package")), QStringLiteral("zel"));
    QCOMPARE(field.value(QStringLiteral("Version")), QStringLiteral(ZEL_PROJECT_VERSION));
    QCOMPARE(field.value(QStringLiteral("Architecture")), QStringLiteral("amd64"));
    QCOMPARE(field.value(QStringLiteral("Section")), QStringLiteral("education"));
    // The same page the software centres link to.
    const Metainfo metainfo = readMetainfo(m_root + QStringLiteral("/usr/share"));
    QVERIFY2(metainfo.error.isEmpty(), qPrintable(metainfo.error));
    QCOMPARE(field.value(QStringLiteral("Homepage")), metainfo.homepage);
    // Two empty values would pass the comparison above; this check rules that out.
    QVERIFY2(metainfo.homepage.startsWith(QStringLiteral("https://")) || metainfo.homepage.startsWith(QStringLiteral("http://")),
             qPrintable(metainfo.homepage));

    // Computed from the binaries by dpkg-shlibdeps: the libraries they link,
    // each with the version its symbols need.
    const QStringList depends = field.value(QStringLiteral("Depends")).split(QStringLiteral(", "));
    for (const char *library : {"libc6", "libqt5core5a", "libqt5widgets5", "libqt5network5", "libqt5websockets5",
                                "libqt5webchannel5", "libqt5webenginewidgets5"}) {
        // filter() also accepts partial matches, so the pattern is anchored at both ends.
        // "libqt5core5a (>= 5.15.1)" matches, while the bare name, an alternative with "|" or a
        // longer package name does not. Each library must appear exactly once.
        const QStringList found = depends.filter(QRegularExpression(
            QStringLiteral("^%1 \\(>= [0-9][^)]*\\)$").arg(QRegularExpression::escape(QLatin1String(library)))));
        QVERIFY2(found.size() == 1, qPrintable(QStringLiteral("%1 in %2").arg(QLatin1String(library),
                                                                            field.value(QStringLiteral("Depends")))));
    }
}

void tst_Package::lintianFindsNoError()
{
    const Result lintian = run(tool("lintian"), {m_deb}, QString(), 240000);
    // lintian also exits with a code above 0 when it has complaints, so the code shows only that
    // it ran to its end. The lines below decide.
    QVERIFY2(lintian.exitCode >= 0, "lintian did not finish");
    QStringList errors;
    for (const QString &line : QString::fromUtf8(lintian.output).split(QLatin1Char('\n'))) {
        // Warnings fail the test like errors; lines of the milder kinds are let through.
        if (line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: ")))
            errors << line;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

// What a software centre lists: the metainfo passes appstreamcli with every
// hint on, and in the unpacked tree its launchable is the package's desktop
// entry. --no-net: screenshot URLs are not fetched.
void tst_Package::listing()
{
    const Metainfo info = readMetainfo(m_root + QStringLiteral("/usr/share"));
    QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
    QCOMPARE(info.id, info.fileId);
    QCOMPARE(info.launchable, QStringLiteral("zel-launcher.desktop"));
    // The centre shows the metainfo's texts, the menu the entry's: the same.
    QFile entry(m_root + QStringLiteral("/usr/share/applications/") + info.launchable);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
    // Whole lines are compared, so a longer name that merely starts with the same words does not
    // pass.
    QVERIFY2(lines.contains(QStringLiteral("Name=") + info.name), qPrintable(info.name));
    QVERIFY2(lines.contains(QStringLiteral("Comment=") + info.summary), qPrintable(info.summary));
    // A Chinese desktop shows and finds it in Chinese: a search for 直播 or
    // 课堂 in the application menu.
    const QString zhName = info.localizedNames.value(QStringLiteral("zh_CN"));
    const QString zhSummary = info.localizedSummaries.value(QStringLiteral("zh_CN"));
    QVERIFY2(zhName.contains(QStringLiteral("直播课堂")), qPrintable(zhName));
    QVERIFY2(lines.contains(QStringLiteral("Name[zh_CN]=") + zhName), qPrintable(zhName));
    QVERIFY2(lines.contains(QStringLiteral("Comment[zh_CN]=") + zhSummary), qPrintable(zhSummary));
    const QStringList zhKeywords = lines.filter(QRegularExpression(QStringLiteral("^Keywords\\[zh_CN\\]=")));
    // Must come before first(), which needs a list that is not empty.
    QCOMPARE(zhKeywords.size(), 1);
    // A value such as 直播;课堂; splits into the two words and an empty rest, so each word is compared
    // whole.
    const QStringList words = zhKeywords.first().section(QLatin1Char('='), 1).split(QLatin1Char(';'));
    QVERIFY2(words.contains(QStringLiteral("直播")) && words.contains(QStringLiteral("课堂")), qPrintable(zhKeywords.first()));
    QVERIFY(!info.releases.isEmpty());
    // The newest release has to be listed first, and a new project version needs its own entry in
    // the metainfo before this passes.
    QCOMPARE(info.releases.first(), QStringLiteral(ZEL_PROJECT_VERSION));

    // With the multiline option "^" matches at the start of each line. The output is searched
    // besides the exit code, because milder hints need not change that code.
    const QRegularExpression issue(QStringLiteral("^[EWIP]: "), QRegularExpression::MultilineOption);
    const QStringList flags{QStringLiteral("--no-net"), QStringLiteral("--strict"), QStringLiteral("--pedantic")};
    const Result file = run(tool("appstreamcli"), QStringList{QStringLiteral("validate")} + flags + QStringList{info.path});
    QVERIFY2(file.exitCode == 0 && !QString::fromUtf8(file.output).contains(issue), file.output.constData());
    // Checks the unpacked tree as a whole, where the metainfo and the desktop entry it names lie
    // together.
    const Result tree = run(tool("appstreamcli"), QStringList{QStringLiteral("validate-tree")} + flags + QStringList{m_root});
    QVERIFY2(tree.exitCode == 0 && !QString::fromUtf8(tree.output).contains(issue), tree.output.constData());

    // Each screenshot names a file of docs/.
    QVERIFY(!info.images.isEmpty());
    for (const QString &image : info.images) {
        QVERIFY2(image.startsWith(QStringLiteral("https://")) || image.startsWith(QStringLiteral("http://")),
                 qPrintable(image));
        // Only the part after the last slash is used, so an address ending in docs/main.png asks
        // for main.png in the source tree's docs folder.
        const QString name = image.section(QLatin1Char('/'), -1);
        QVERIFY2(QFileInfo(QStringLiteral(ZEL_SOURCE_DIR "/docs/") + name).isFile(), qPrintable(image));
    }
}

void tst_Package::copyright()
{
    const QString file = m_root + QStringLiteral("/usr/share/doc/zel/copyright");
    // The interpreter is given by its full path, so another python3 earlier on the PATH is not
    // taken.
    const Result dep5 = run(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral(ZEL_SOURCE_DIR "/tests/peers/dep5-check.py"), file});
    QVERIFY2(dep5.exitCode == 0, dep5.output.constData());
    // Without the multiline option "^" matches only the very start, so the output must begin with
    // this line: a year or a range such as 2020-2024, then a holder.
    QVERIFY2(QString::fromUtf8(dep5.output).contains(QRegularExpression(QStringLiteral("^copyright: [0-9]{4}(-[0-9]{4})? \\S"))),
             dep5.output.constData());
}

// The tree an install gives, and nothing beside it.
void tst_Package::layout()
{
    const QString usr = m_root + QStringLiteral("/usr");
    InstalledTree::checkLayout(usr);
    // A failed check inside a helper returns only from that helper. Without this test the function
    // would carry on with a broken tree.
    if (QTest::currentTestFailed())
        return;
    // The files lie below the temporary root, but the entry must name the paths they have once
    // installed, hence the two prefixes.
    InstalledTree::checkDesktopEntry(usr, QStringLiteral("/usr"));
    if (QTest::currentTestFailed())
        return;

    // Nothing outside /usr, and no Windows file.
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("usr")});
    QDirIterator all(m_root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        QVERIFY2(!path.endsWith(QStringLiteral(".exe")) && !path.endsWith(QStringLiteral(".dll")), qPrintable(path));
    }

    // The program quoted as it is written.
    QCOMPARE(InstalledTree::desktopEntryValue(InstalledTree::desktopEntry(usr), QStringLiteral("Exec")),
             QStringLiteral("\"/usr/lib/zel/launcher\""));
}

// The link is followed inside the temporary root. One with an absolute target would lead out of it
// to the machine's own /usr.
void tst_Package::startsFromTheLink()
{
    // An argument of its own, which the client never sees.
    InstalledTree::checkStart(m_root + QStringLiteral("/usr"), m_root + QStringLiteral("/usr/bin/zel"),
                              {QStringLiteral("ignored")}, m_dir.path());
}

// Runs with a QCoreApplication, so the test program itself needs no display.
QTEST_GUILESS_MAIN(tst_Package)
#include "tst_package.moc"
