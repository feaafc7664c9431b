/*
 * Downloads files from pages through the real engine and checks the folder's contents, the text in
 * the download strip and the client's log lines. initTestCase fills the document root that nginx
 * serves for the whole run, while init gives each data row a fresh Downloads folder. Most tests
 * then call openPage, which builds a host widget with view, strip and download handler, start a
 * download by running a script in the page, and poll the folder or the row's status.
 * lessonMaterials goes through the client's main window instead. main mounts the small disk before
 * the tests start and passes its path on through the environment.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QtTest>

#include <memory>

#include "appoption.h"
#include "bridgeview.h"
#include "demoservice.h"
#include "downloadstrip.h"
#include "enginetestmain.h"
#include "faultserver.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "nginxpeer.h"
#include "page_liveroom.h"
#include "page_studycenter.h"
#include "pagedownloads.h"
#include "pagesteps.h"
#include "smalldisk.h"
#include "testfiles.h"

using namespace TestFiles;

// Files that pages hand out, through the real engine into a Downloads
// folder of the test's own: nginx serves them with lengths and ranges, a
// misbehaving server cuts them, and a disk of 1 MiB fills up.
class TestPageDownloads : public QObject
{
    Q_OBJECT

public:
    // An empty path means that no small disk was mounted, and fullDisk is then skipped.
    explicit TestPageDownloads(const QString &smallDisk)
        : m_smallDisk(smallDisk)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void savesWholeFiles_data();
    void savesWholeFiles();
    void refusesForeignOrigins_data();
    void refusesForeignOrigins();
    void cutMidDownload_data();
    void cutMidDownload();
    void cancelLeavesNothing();
    void fullDisk_data();
    void fullDisk();
    void lessonMaterials();

private:
    // A view of the client on `page`, whose origin is vouched for by a
    // service page when `vouched` is set; downloads go through the fixture.
    BridgeView *openPage(const QUrl &vouched, const QString &page);
    // Makes `folder` the user's Downloads folder for the client and the one that folderEntries
    // lists. It has to run before a download starts.
    void useFolder(const QString &folder);
    QStringList folderEntries() const;
    QList<DownloadRow *> rows() const;
    QString rowStatus(int index) const;
    static QByteArray pageHtml();

    QString m_smallDisk;
    // The document root of nginx, filled once in initTestCase and shared by the tests.
    QTemporaryDir m_root;
    NginxPeer m_nginx;
    // The served contents are kept in memory, so that a saved file can be compared byte for byte.
    QByteArray m_slides;
    QByteArray m_homework;
    // Parent of the view, the strip and the download handler that openPage creates. Resetting it
    // deletes them, so the two raw pointers below are borrowed and have to be cleared along with
    // it.
    std::unique_ptr<QWidget> m_host;
    PageDownloads *m_downloads = nullptr;
    DownloadStrip *m_strip = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    // The folder in use now: m_folder's path after init, or a directory on the small disk once
    // fullDisk has switched to it.
    QString m_folderPath;
};

namespace {

// Random content makes a file that was cut, shifted or pieced together wrongly fail the
// comparison, which a repeated byte could hide. The uninitialized buffer is completely overwritten
// by the loop.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A page that offers a file from the server it came from.
QByteArray servedPage(const QByteArray &fileLink)
{
    return "<!DOCTYPE html><html><body><a id=\"file\" href=\"" + fileLink + "\">file</a></body></html>";
}

} // namespace

// The tests start downloads by clicking these ids from a script. The link "foreign" has no target
// yet, because the other server's address is known only once it listens; refusesForeignOrigins
// fills it in.
QByteArray TestPageDownloads::pageHtml()
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
           "<a id=\"attr\" href=\"/files/slides.bin\" download=\"讲义.pdf\">讲义</a>"
           "<a id=\"attach\" href=\"/attach/homework.bin\">作业</a>"
           "<a id=\"big\" href=\"/slow/big.bin\" download>录像</a>"
           "<a id=\"huge\" href=\"/slow/two-mib.bin\" download>大文件</a>"
           "<a id=\"foreign\" href=\"#\">外站</a>"
           "<script>function blobDownload() {"
           "  var a = document.createElement('a');"
           "  a.href = URL.createObjectURL(new Blob(['notes of the lesson'], {type: 'text/plain'}));"
           "  a.download = 'notes.txt'; document.body.appendChild(a); a.click(); }"
           "</script></body></html>";
}

void TestPageDownloads::initTestCase()
{
    AppOption::init();
    LogCapture::install();
    QVERIFY(m_root.isValid());
    m_slides = randomBytes(300 * 1024);
    m_homework = randomBytes(5000);
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("page.html")), pageHtml(), Folders::Make));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("files/slides.bin")), m_slides, Folders::Make));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("slow/two-mib.bin")), randomBytes(2 * 1024 * 1024), Folders::Make));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("attach/homework.bin")), m_homework, Folders::Make));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("slow/big.bin")), randomBytes(4 * 1024 * 1024), Folders::Make));
    m_nginx.setDocumentRoot(m_root.path());
    // Under /attach/ the response header alone turns the link into a download and gives it another
    // name than the URL. Under /slow/ the rate is 256 KiB a second, so the 4 MiB file takes about
    // 16 seconds, long enough to be cancelled part-way.
    m_nginx.addLocations(QStringLiteral(
        "location /attach/ { add_header Content-Disposition 'attachment; filename=\"homework.pdf\"'; }\n"
        "location /slow/ { limit_rate 256k; }"));
    QString error;
    QVERIFY2(m_nginx.start(&error), qPrintable(error));
}

void TestPageDownloads::init()
{
    // Runs before each data row. With a folder shared between rows, a leftover file would change
    // the listing and could push a later download to a numbered name.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    useFolder(m_folder->path());
    LogCapture::clear();
}

void TestPageDownloads::cleanup()
{
    // Deletes the view, strip and handler together. The short wait keeps the event loop running
    // after they are gone and before the next init replaces the folder.
    m_host.reset();
    m_downloads = nullptr;
    m_strip = nullptr;
    QTest::qWait(100);
}

void TestPageDownloads::useFolder(const QString &folder)
{
    // Where the desktop says the user's downloads go.
    m_folderPath = folder;
    // XDG_CONFIG_HOME has to point to a directory of the test's own, because the user-dirs.dirs
    // found there is overwritten.
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    QVERIFY(writeFile(dirs, "XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(folder) + "\"\n", Folders::Make));
    // Asks the client's own lookup, so a wrong folder shows up here and not as a download that
    // seems to be missing.
    QCOMPARE(PageDownloads::folder(), folder);
}

// Builds a new host and waits up to 15 seconds for the page. An empty `vouched` leaves the page
// without a vouched origin. `page` is compared with location.href as text, so it has to be spelled
// as the engine reports it. The view is returned even when loading fails, and the warning then
// explains the timeouts that follow.
BridgeView *TestPageDownloads::openPage(const QUrl &vouched, const QString &page)
{
    m_host = std::make_unique<QWidget>();
    m_host->resize(800, 500);
    auto *layout = new QVBoxLayout(m_host.get());
    auto *view = new BridgeView(BridgeView::LocalStorage::On, vouched, m_host.get());
    m_strip = new DownloadStrip(m_host.get());
    m_downloads = new PageDownloads(QWebEngineProfile::defaultProfile(), m_host.get());
    // Connected before the load starts, so that the first download already gets its row.
    m_strip->watch(m_downloads);
    layout->addWidget(view);
    layout->addWidget(m_strip);
    m_host->show();
    view->load(QUrl(page));
    // Not the blank document the view starts with.
    const bool loaded = QTest::qWaitFor([&] {
        return js(view, QStringLiteral("document.readyState === 'complete' ? location.href : ''")).toString() == page;
    }, 15000);
    if (!loaded)
        qWarning() << "page did not load:" << page;
    return view;
}

// Hidden entries are listed too, so a leftover under a dot name also fails a test. The list is
// sorted by name, and an expected list of two files has to be sorted as well.
QStringList TestPageDownloads::folderEntries() const
{
    return QDir(m_folderPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QList<DownloadRow *> TestPageDownloads::rows() const
{
    // There is no strip before openPage or after cleanup, and in lessonMaterials the strip belongs
    // to the window.
    return m_strip ? m_strip->findChildren<DownloadRow *>() : QList<DownloadRow *>();
}

// Gives an empty string while the row does not exist yet, so a test can start polling right after
// the click.
QString TestPageDownloads::rowStatus(int index) const
{
    const QList<DownloadRow *> all = rows();
    return index < all.size() ? all.at(index)->findChild<QLabel *>(QStringLiteral("downloadStatus"))->text()
                              : QString();
}

// The rows cover three ways to start a download: the link's download attribute, a response header
// and a blob made by the page. `again` is the name expected for the second copy, and `bytes` is a
// key that the test turns into the expected content.
void TestPageDownloads::savesWholeFiles_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("bytes");

    // The attribute's name wins over the URL's: slides.bin is saved as 讲义.pdf.
    QTest::newRow("download attribute") << "document.getElementById('attr').click()"
                                        << QStringLiteral("讲义.pdf") << QStringLiteral("讲义 (1).pdf") << "slides";
    QTest::newRow("attachment") << "document.getElementById('attach').click()"
                                << "homework.pdf" << "homework (1).pdf" << "homework";
    QTest::newRow("blob") << "blobDownload()" << "notes.txt" << "notes (1).txt" << "notes";
}

// A trusted page's file lands whole under its own name, and a second one of
// the same name beside it: nothing is overwritten, no part is left.
void TestPageDownloads::savesWholeFiles()
{
    QFETCH(QString, script);
    QFETCH(QString, name);
    QFETCH(QString, again);
    QFETCH(QString, bytes);
    const QByteArray expected = bytes == QLatin1String("slides") ? m_slides
                                : bytes == QLatin1String("homework") ? m_homework
                                                                     : QByteArray("notes of the lesson");

    BridgeView *view = openPage(QUrl(m_nginx.origin()), m_nginx.url(QStringLiteral("/page.html")));
    js(view, script);
    // The listing has to equal this one name, so the wait also lasts until any partial file is
    // gone; only then is the content read.
    QTRY_COMPARE_WITH_TIMEOUT(folderEntries(), QStringList{name}, 15000);
    QCOMPARE(readFile(QDir(m_folderPath).filePath(name)), expected);
    QTRY_VERIFY(rowStatus(0).startsWith(QStringLiteral("已下载")));
    QVERIFY(m_strip->isVisible());
    QCOMPARE(LogCapture::count(QStringLiteral("download saved:")), 1);

    js(view, script);
    QStringList both{name, again};
    // The numbered name comes first, because a space sorts before a dot: "homework (1).pdf", then
    // "homework.pdf".
    both.sort();
    QTRY_COMPARE_WITH_TIMEOUT(folderEntries(), both, 15000);
    QCOMPARE(readFile(QDir(m_folderPath).filePath(name)), expected);
    // Both copies are read again, which shows that the second download neither replaced nor
    // damaged the first.
    QCOMPARE(readFile(QDir(m_folderPath).filePath(again)), expected);
    QCOMPARE(rows().size(), 2);
    // The page stays where it was, with its bridge.
    QCOMPARE(view->url().path(), QStringLiteral("/page.html"));
}

void TestPageDownloads::refusesForeignOrigins_data()
{
    QTest::addColumn<bool>("pageTrusted");
    QTest::addColumn<QString>("script");

    QTest::newRow("foreign page, its own file") << false << "document.getElementById('attr').click()";
    QTest::newRow("foreign page, a blob") << false << "blobDownload()";
    // The page is vouched for here, but the link leads to the second server. The port is part of
    // an origin, so that server is foreign even on the same host.
    QTest::newRow("trusted page, a foreign file") << true << "document.getElementById('foreign').click()";
}

void TestPageDownloads::refusesForeignOrigins()
{
    QFETCH(bool, pageTrusted);
    QFETCH(QString, script);

    FaultServer foreign;
    QVERIFY(foreign.listen());
    foreign.setResponse(FaultServer::response(200, "OK", {{"Content-Type", "application/octet-stream"},
                                                          {"Content-Disposition", "attachment; filename=\"x.exe\""}},
                                              "MZ not for the student"));
    // An empty URL vouches for nothing, so in the first two rows even the page's own file and its
    // blob have to be refused.
    BridgeView *view = openPage(pageTrusted ? QUrl(m_nginx.origin()) : QUrl(), m_nginx.url(QStringLiteral("/page.html")));
    js(view, QStringLiteral("document.getElementById('foreign').href = '%1'").arg(foreign.url(QStringLiteral("/x.exe"))));
    js(view, script);
    // The log line is awaited first, because an empty folder proves nothing until the refusal has
    // happened. The further half second gives a late file or row time to appear.
    QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(QStringLiteral("download refused, foreign origin:")), 1, 15000);
    QTest::qWait(500);
    QCOMPARE(folderEntries(), QStringList());
    QVERIFY(rows().isEmpty());
    QCOMPARE(LogCapture::count(QStringLiteral("download: saving")), 0);
}

void TestPageDownloads::cutMidDownload_data()
{
    QTest::addColumn<bool>("resumable");
    QTest::newRow("no validators") << false;
    // The engine asks for the rest itself, with a range.
    QTest::newRow("ETag and ranges") << true;
}

// A line that breaks part-way leaves no file under the handout's name: either
// the rest comes with a range and the file is whole, or nothing is kept.
void TestPageDownloads::cutMidDownload()
{
    QFETCH(bool, resumable);
    // Declared before the server, whose handler holds it by reference, so it outlives the server.
    const QByteArray file = randomBytes(1024 * 1024);
    const int cut = 300 * 1024;

    FaultServer server;
    QVERIFY(server.listen());
    // Serves the page whole and cuts the first, full answer for the file. With `resumable` set, a
    // range request gets the remaining bytes uncut, so one continuation completes the file.
    server.setHandler([&](const FaultServer::Request &request) {
        FaultServer::Reply reply;
        if (request.target == "/page.html") {
            reply.bytes = FaultServer::response(200, "OK", {{"Content-Type", "text/html"}}, servedPage("/video.bin"));
            return reply;
        }
        QList<FaultServer::Header> headers{{"Content-Type", "application/octet-stream"},
                                           {"Content-Disposition", "attachment; filename=\"video.bin\""}};
        // The validator and the range support let the engine continue a broken download; in the
        // other row it gets neither.
        if (resumable)
            headers << FaultServer::Header{"ETag", "\"v1\""} << FaultServer::Header{"Accept-Ranges", "bytes"}
                    << FaultServer::Header{"Last-Modified", "Mon, 04 Jan 2027 10:00:00 GMT"};
        const QByteArray range = request.header("Range");
        if (resumable && range.startsWith("bytes=")) {
            // Takes the digits between "bytes=" and the dash. For "bytes=307200-" the dash is at
            // index 12, so six characters from index 6 give 307200, and the answer is labelled
            // "bytes 307200-1048575/1048576". An end given in the request is ignored, and the
            // reply runs to the end of the file.
            const int from = range.mid(6, range.indexOf('-') - 6).toInt();
            headers << FaultServer::Header{"Content-Range",
                                           QByteArray("bytes ") + QByteArray::number(from) + '-'
                                               + QByteArray::number(file.size() - 1) + '/' + QByteArray::number(file.size())};
            reply.bytes = FaultServer::response(206, "Partial Content", headers, file.mid(from));
            return reply;
        }
        reply.bytes = FaultServer::response(200, "OK", headers, file);
        // cutAfter counts from the start of the response. The response size less the file size is
        // the length of the headers, so the cut comes after the headers and 300 KiB of the body.
        reply.cutAfter = reply.bytes.size() - file.size() + cut;
        return reply;
    });

    BridgeView *view = openPage(QUrl(server.url(QString())), server.url(QStringLiteral("/page.html")));
    js(view, QStringLiteral("document.getElementById('file').click()"));
    if (resumable) {
        QTRY_COMPARE_WITH_TIMEOUT(folderEntries(), QStringList{QStringLiteral("video.bin")}, 20000);
        QCOMPARE(readFile(QDir(m_folderPath).filePath(QStringLiteral("video.bin"))), file);
        QByteArrayList ranges;
        for (const FaultServer::Request &request : server.requests())
            if (!request.header("Range").isEmpty())
                ranges << request.header("Range");
        // A complete file alone could also come from a second full download. A first range that
        // does not start at zero shows that the engine continued from what it had.
        QVERIFY2(!ranges.isEmpty() && ranges.first() != "bytes=0-", ranges.join(' ').constData());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rowStatus(0), QStringLiteral("网络中断，下载未完成"), 20000);
    // Compared once, without polling: when the row reports the failure, the partial file has to be
    // gone already.
    QCOMPARE(folderEntries(), QStringList());
    QCOMPARE(LogCapture::count(QStringLiteral("download failed:")), 1);
}

void TestPageDownloads::cancelLeavesNothing()
{
    BridgeView *view = openPage(QUrl(m_nginx.origin()), m_nginx.url(QStringLiteral("/page.html")));
    js(view, QStringLiteral("document.getElementById('big').click()"));
    // Under way: the strip tells size and speed, and only the part exists.
    QTRY_VERIFY_WITH_TIMEOUT(rowStatus(0).contains(QStringLiteral(" / 4.0 MB · ")), 15000);
    QVERIFY2(rowStatus(0).startsWith(QStringLiteral("正在下载 ")), qPrintable(rowStatus(0)));
    QVERIFY2(rowStatus(0).endsWith(QStringLiteral("/s")), qPrintable(rowStatus(0)));
    // The part, or the engine's file that becomes the part.
    QTRY_COMPARE(folderEntries().size(), 1);
    QVERIFY2(folderEntries().first().startsWith(QLatin1String("big.bin.part")), qPrintable(folderEntries().first()));

    auto *cancel = rows().first()->findChild<QPushButton *>(QStringLiteral("downloadCancel"));
    QVERIFY(cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_COMPARE(rowStatus(0), QStringLiteral("已取消"));
    QTRY_COMPARE(folderEntries(), QStringList());
    // A late write by the engine could bring the file back after the folder was empty, so it is
    // checked again a second later.
    QTest::qWait(1000);
    QCOMPARE(folderEntries(), QStringList());
    QCOMPARE(LogCapture::count(QStringLiteral("download cancelled:")), 1);
}

void TestPageDownloads::fullDisk_data()
{
    QTest::addColumn<bool>("lengthKnown");
    // Stopped once its length is known, before the disk is full.
    QTest::newRow("length known") << true;
    // The engine finds out when a write fails.
    QTest::newRow("no length") << false;
}

void TestPageDownloads::fullDisk()
{
    QFETCH(bool, lengthKnown);
    // Without a small disk the 2 MiB files would simply fit, and neither failure could occur.
    if (m_smallDisk.isEmpty())
        QSKIP("needs a mount namespace (root) for the small disk");
    const QString folder = m_smallDisk + QStringLiteral("/Downloads");
    // The second row finds the directory already there, which mkpath counts as success.
    QVERIFY(QDir().mkpath(folder));
    useFolder(folder);

    FaultServer server;
    QVERIFY(server.listen());
    // Twice the size of the disk, so it cannot fit however little else is stored there.
    const QByteArray body = randomBytes(2 * 1024 * 1024);
    server.setHandler([&](const FaultServer::Request &request) {
        FaultServer::Reply reply;
        if (request.target == "/page.html") {
            reply.bytes = FaultServer::response(200, "OK", {{"Content-Type", "text/html"}}, servedPage("/lesson.mp4"));
            return reply;
        }
        // No length: the server closes the connection after the body.
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      "Content-Disposition: attachment; filename=\"lesson.mp4\"\r\nConnection: close\r\n\r\n"
                      + body;
        return reply;
    });

    if (lengthKnown) {
        // nginx announces the length of this file. At 256 KiB a second the 1 MiB disk would take
        // about four seconds to fill, which leaves time to stop the download first.
        BridgeView *view = openPage(QUrl(m_nginx.origin()), m_nginx.url(QStringLiteral("/page.html")));
        js(view, QStringLiteral("document.getElementById('huge').click()"));
        QTRY_VERIFY_WITH_TIMEOUT(rowStatus(0).startsWith(QStringLiteral("磁盘空间不足，文件未保存（需要 ")), 15000);
        QVERIFY2(rowStatus(0).contains(QStringLiteral("，可用 ")), qPrintable(rowStatus(0)));
        QCOMPARE(LogCapture::count(QStringLiteral("download stopped, not enough space for the rest:")), 1);
    } else {
        BridgeView *view = openPage(QUrl(server.url(QString())), server.url(QStringLiteral("/page.html")));
        js(view, QStringLiteral("document.getElementById('file').click()"));
        // With no length announced, the needed amount is unknown, so the message is the bare
        // sentence, without the figures of the other row.
        QTRY_COMPARE_WITH_TIMEOUT(rowStatus(0), QStringLiteral("磁盘空间不足，文件未保存"), 20000);
    }
    // Both rows end here: whether stopped early or by a failed write, the download leaves nothing
    // on the disk.
    QCOMPARE(folderEntries(), QStringList());
}

// The journey: a student in a lesson of the demo service takes the slides
// and the homework; both land whole in her Downloads folder and the window's
// strip says so.
void TestPageDownloads::lessonMaterials()
{
    AppOption().setValue(QStringLiteral("dev_en_on"), QStringLiteral("0"));
    MainWindow window(nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The page and its view may not exist yet when the window is exposed, so both are polled for
    // before use.
    QTRY_VERIFY(window.studyCenterPage() && window.studyCenterPage()->view());
    QWebEngineView *study = window.studyCenterPage()->view();
    signIn(study);
    js(study, QStringLiteral("document.getElementById('live-math-101').click()"));
    QWebEngineView *lesson = waitForLiveRoom(window);
    QVERIFY(lesson);
    waitForBridge(lesson);
    js(lesson, QStringLiteral("document.getElementById('slides').click()"));
    // Started right after the first without waiting for it, so the two downloads may overlap.
    js(lesson, QStringLiteral("document.getElementById('homework').click()"));

    // The saved files are compared with the demo service's files in the source tree, found through
    // a path set when the test is built.
    const QString site = QStringLiteral(ZEL_SOURCE_DIR "/tools/demo-service/site/live/materials/");
    QStringList expected{QStringLiteral("分数的加减法-讲义.txt"), QStringLiteral("homework.txt")};
    expected.sort();
    QTRY_COMPARE_WITH_TIMEOUT(folderEntries(), expected, 15000);
    QCOMPARE(readFile(QDir(m_folderPath).filePath(QStringLiteral("分数的加减法-讲义.txt"))),
             readFile(site + QStringLiteral("slides.txt")));
    QCOMPARE(readFile(QDir(m_folderPath).filePath(QStringLiteral("homework.txt"))),
             readFile(site + QStringLiteral("homework.txt")));
    // The window has a strip of its own; the fixture's m_strip stays null in this test.
    auto *strip = window.findChild<DownloadStrip *>();
    QVERIFY(strip && strip->isVisible());
    QTRY_COMPARE(strip->findChildren<DownloadRow *>().size(), 2);
    // The lesson goes on.
    QCOMPARE(window.liveRoomPage()->view(), lesson);
    QCOMPARE(lesson->url().path(), QStringLiteral("/live/room.html"));
}

int main(int argc, char **argv)
{
    // Inside the run under the demo service, before any thread starts.
    const QString smallDisk = DemoService::currentStateDir().isEmpty() ? QString() : mountSmallDisk();
    // runEngineTest is given only a type, so the path reaches the constructor through the
    // environment; when the variable is unset it is empty. The struct needs no Q_OBJECT, as the
    // test slots are found through the base class's meta-object.
    struct Test : TestPageDownloads {
        Test() : TestPageDownloads(qEnvironmentVariable("ZEL_TEST_SMALL_DISK")) {}
    };
    if (!smallDisk.isEmpty())
        qputenv("ZEL_TEST_SMALL_DISK", smallDisk.toLocal8Bit());
    const int result = runEngineTest<Test>(argc, argv);
    // Comes after the run has returned, because fullDisk still uses the disk until then.
    unmountSmallDisk(smallDisk);
    return result;
}

#include "tst_pagedownloads.moc"
