#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <memory>

#include "clicklabel.h"
#include "downloadmanager.h"
#include "faultserver.h"
#include "installerfile.h"
#include "installerfixture.h"
#include "mtoolbutton.h"
#include "retrybackoff.h"
#include "smalldisk.h"
#include "streamserver.h"
#include "updatedialogtest.h"
#include "updater.h"
#include "updatewidget.h"

using namespace InstallerFixture;
using namespace TestFiles;

namespace {

const QString failureText = QStringLiteral("很抱歉，下载失败，请检查网络后重试！");
const QString notInstalledText = QStringLiteral("本次更新未完成，将继续使用当前版本");

// Counts the times a widget is shown.
class ShowCounter : public QObject
{
public:
    using QObject::QObject;
    int shows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class tst_UpdateWidget : public UpdateDialogTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noOfferRemovesTheDialog();
    void automaticInstall_data();
    void automaticInstall();
    void tipWaitsForTheInstallClick_data();
    void tipWaitsForTheInstallClick();
    void tipCancelKeepsThePartForTheNextRun();
    void otherTypeOnlyDownloads();
    void barMovesWithTheFirstBytes();
    void cutTransferKeepsTheFailureInView();
    void tipFailureShowsRetryAndRecovers();
    void cutAnswersNeverPassAsWhole_data();
    void cutAnswersNeverPassAsWhole();
    void closeFromOutside_data();
    void closeFromOutside();
    void retryClickDuringRetryIsHarmless();
    void permanentFailureBacksOff();
    void finalFailuresEndTheRun_data();
    void finalFailuresEndTheRun();
    void swappedInstallerDoesNotRun_data();
    void swappedInstallerDoesNotRun();
    void handOverReachesTheSoftwareInstaller_data();
    void handOverReachesTheSoftwareInstaller();
    void handOverWithoutRoomForTheCopyFetchesNothing();
    void noSoftwareInstallerOnThisDesktop();

public:
    // A tmpfs of 1 MiB mounted by main(); empty when none could be.
    explicit tst_UpdateWidget(const QString &smallDisk)
        : m_smallDisk(smallDisk)
    {
    }

private:
    bool waitForInstaller(int timeoutMs = 20000) const;

    QString m_smallDisk;
};

void tst_UpdateWidget::initTestCase()
{
    QString error;
    QVERIFY2(startPeers(&error), qPrintable(error));
}

void tst_UpdateWidget::init()
{
    QVERIFY(newHome());
}

void tst_UpdateWidget::cleanup()
{
    deleteDialog();
}

bool tst_UpdateWidget::waitForInstaller(int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (!installerRun().ran && timer.elapsed() < timeoutMs)
        QTest::qWait(50);
    return installerRun().ran;
}

void tst_UpdateWidget::noOfferRemovesTheDialog()
{
    offer(QStringLiteral("tip"), QString(), QString());
    UpdateWidget *dialog = createDialog();
    ShowCounter shows;
    dialog->installEventFilter(&shows);
    QCOMPARE(dialog->objectName(), QStringLiteral("UpdateWidget"));
    QCOMPARE(dialog->size(), QSize(480, 190));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), QStringLiteral("下载速度：0.0 KB/s"));
    QCOMPARE(dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"))->text(), QStringLiteral("取消"));

    QTRY_COMPARE_WITH_TIMEOUT(m_removals, 1, 10000);
    QTRY_VERIFY(m_dialog.isNull());
    QCOMPARE(shows.shows, 0);
    QVERIFY(!QFileInfo::exists(updateDir()));
}

void tst_UpdateWidget::automaticInstall_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("upperCaseDigest");
    QTest::newRow("force") << "force" << true << false;
    QTest::newRow("silence") << "silence" << false << false;
    // Hexadecimal digits are the same digits in either case.
    QTest::newRow("force, digest in upper case") << "force" << true << true;
}

void tst_UpdateWidget::automaticInstall()
{
    QFETCH(QString, type);
    QFETCH(bool, shown);
    QFETCH(bool, upperCaseDigest);
    offer(type, m_installerUrl, upperCaseDigest ? md5Hex(m_installer).toUpper() : md5Hex(m_installer));
    UpdateWidget *dialog = createDialog();
    ShowCounter shows;
    dialog->installEventFilter(&shows);
    // The state right after the dialog took the offer, and after Escape there.
    QList<bool> state;
    connect(dialog->findChild<Updater *>(), &Updater::showUpdaterWidget, this, [&] {
        state << dialog->isVisible() << dialog->findChild<MToolButton *>(QStringLiteral("updateCloseBtn"))->isEnabled()
              << dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"))->isEnabled();
        QTest::keyClick(dialog, Qt::Key_Escape);
        state << dialog->isVisible();
    });

    QVERIFY(waitForInstaller());
    const StandInRun run = installerRun();
    QCOMPARE(run.arguments, QStringList{QStringLiteral("silenceInstall")});
    QCOMPARE(run.md5, md5Hex(m_installer));
    QTRY_COMPARE(m_removals, 1);
    QTRY_VERIFY(m_dialog.isNull());
    QCOMPARE(shows.shows, shown ? 1 : 0);
    if (shown)
        QCOMPARE(state, (QList<bool>{true, false, false, true}));
    else
        QCOMPARE(state.value(0, true), false);
}

void tst_UpdateWidget::tipWaitsForTheInstallClick_data()
{
    QTest::addColumn<int>("key"); // 0: a click on the label
    QTest::newRow("click") << 0;
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void tst_UpdateWidget::tipWaitsForTheInstallClick()
{
    QFETCH(int, key);
    offer(QStringLiteral("tip"), m_installerUrl, md5Hex(m_installer));
    UpdateWidget *dialog = createDialog();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 10000);
    // The window manager and the task bar name it by its product text.
    QCOMPARE(dialog->windowTitle(), QStringLiteral("版本更新"));
    QVERIFY(dialog->findChild<MToolButton *>(QStringLiteral("updateCloseBtn"))->isEnabled());
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QVERIFY(action->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), QStringLiteral("下载完成，请点击安装"));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("percentLabel"))->text(), QStringLiteral("100%"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("新版本 3.1.4 已下载完成"));
    QTest::qWait(300);
    QVERIFY(!installerRun().ran);
    QCOMPARE(m_removals, 0);

    if (key) {
        // As a keyboard: through whatever in the dialog has the focus.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // The press starts the install, which removes the dialog and its
        // window before the release.
        QPointer<QWindow> window = dialog->windowHandle();
        QTest::keyPress(window, Qt::Key(key));
        if (window)
            QTest::keyRelease(window, Qt::Key(key));
    } else
        QTest::mouseClick(action, Qt::LeftButton);
    QVERIFY(waitForInstaller());
    QCOMPARE(installerRun().arguments, QStringList());
    QCOMPARE(m_removals, 1);
}

// The user cancels mid-download: the part stays, and the next program run
// asks only for the rest.
void tst_UpdateWidget::tipCancelKeepsThePartForTheNextRun()
{
    FaultServer files;
    QVERIFY(files.listen());
    const QByteArray body = m_installer;
    bool hold = true;
    files.setHandler([&](const FaultServer::Request &request) {
        return rangeReply(request, body, hold ? 2000 : -1, AfterCut::Hold);
    });
    offer(QStringLiteral("tip"), files.url(QStringLiteral("/installer.exe")), md5Hex(m_installer));

    UpdateWidget *dialog = createDialog();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installerPath()).size() == 2000, 20000);
    QTest::mouseClick(dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel")), Qt::LeftButton);
    QCOMPARE(m_removals, 1);
    QTRY_VERIFY(m_dialog.isNull());
    QCOMPARE(readFile(installerPath()), m_installer.left(2000));
    QVERIFY(!installerRun().ran);

    hold = false;
    UpdateWidget *next = createDialog();
    auto *action = next->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
    QCOMPARE(files.requests().last().header("Range"), QByteArray("bytes=2000-"));
    QCOMPARE(md5Hex(readFile(installerPath())), md5Hex(m_installer));
}

// The server sends a first part at once and then holds the connection (as
// nginx's rate limit does after its first burst): the bar shows that part
// while the transfer waits, not 0 %.
void tst_UpdateWidget::barMovesWithTheFirstBytes()
{
    FaultServer files;
    QVERIFY(files.listen());
    const QByteArray body = m_installer;
    files.setHandler([&](const FaultServer::Request &request) {
        return rangeReply(request, body, 3000, AfterCut::Hold);
    });
    offer(QStringLiteral("tip"), files.url(QStringLiteral("/installer.exe")), md5Hex(m_installer));

    UpdateWidget *dialog = createDialog();
    auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installerPath()).size() == 3000, 20000);
    const int expected = int(3000LL * (bar->maximum() - bar->minimum()) / m_installer.size());
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->minimum() + expected, 3000);
}

// A transfer cut inside its length, its last chunk in after the first
// report: the failure stays in view with the share that reached the disk,
// until the retry brings data again.
void tst_UpdateWidget::cutTransferKeepsTheFailureInView()
{
    StreamServer files;
    QVERIFY(files.listen());
    const QByteArray body = m_installer;
    int transfers = 0;
    files.setPlanner([&](const FaultServer::Request &request) {
        StreamServer::Plan plan = StreamServer::filePlan(request, body, StreamServer::Length::Stated);
        if (rangeStart(request) >= 0 && transfers++ == 0) {
            plan.chunkBytes = 1000;
            plan.intervalMsec = 100;
            plan.cutAfter = 2000;
        }
        return plan;
    });
    offer(QStringLiteral("tip"), files.url(QStringLiteral("/installer.exe")), md5Hex(m_installer));

    UpdateWidget *dialog = createDialog();
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    QSignalSpy errors(dialog->findChild<DownloadManager *>(), &DownloadManager::error);
    QVERIFY(errors.wait(20000));
    // The retry waits at least half a second; the cut transfer ends before.
    QTest::qWait(200);
    QCOMPARE(transfers, 1);
    QCOMPARE(status->text(), failureText);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("percentLabel"))->text(), QStringLiteral("30%"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("sizeLabel"))->text(), QStringLiteral("2.0 KB / 6.4 KB"));

    QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
    QCOMPARE(md5Hex(readFile(installerPath())), md5Hex(m_installer));
}

void tst_UpdateWidget::otherTypeOnlyDownloads()
{
    offer(QStringLiteral("beta"), m_installerUrl, md5Hex(m_installer));
    UpdateWidget *dialog = createDialog();
    ShowCounter shows;
    dialog->installEventFilter(&shows);

    QTRY_COMPARE_WITH_TIMEOUT(md5Hex(readFile(installerPath())), md5Hex(m_installer), 20000);
    QTest::qWait(500);
    QVERIFY(!installerRun().ran);
    QCOMPARE(shows.shows, 0);
    QCOMPARE(m_removals, 0);
    QVERIFY(!m_dialog.isNull());
}

// A failed transfer shows the failure and retries on its own; the retry's
// progress replaces the texts while the label still offers "重试".
void tst_UpdateWidget::tipFailureShowsRetryAndRecovers()
{
    FaultServer files;
    QVERIFY(files.listen());
    const QByteArray body = m_installer;
    int transfers = 0;
    files.setHandler([&](const FaultServer::Request &request) {
        if (rangeStart(request) >= 0 && transfers++ == 0) {
            FaultServer::Reply reply;
            reply.bytes = FaultServer::response(503, "Service Unavailable", {}, "<html>busy</html>");
            return reply;
        }
        return rangeReply(request, body);
    });
    offer(QStringLiteral("tip"), files.url(QStringLiteral("/installer.exe")), md5Hex(m_installer));

    UpdateWidget *dialog = createDialog();
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    // Seen right after the dialog took each report.
    QStringList seen;
    connect(dialog->findChild<DownloadManager *>(), &DownloadManager::error, this,
            [&] { seen << status->text() + QStringLiteral(" | ") + action->text(); });
    connect(dialog->findChild<DownloadManager *>(), &DownloadManager::statusChanged, this,
            [&] { seen << status->text() + QStringLiteral(" | ") + action->text(); });

    QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
    QCOMPARE(status->text(), QStringLiteral("下载完成，请点击安装"));
    QCOMPARE(md5Hex(readFile(installerPath())), md5Hex(m_installer));
    QVERIFY2(seen.size() >= 2, qPrintable(seen.join(QLatin1Char('\n'))));
    QCOMPARE(seen.first(), failureText + QStringLiteral(" | 重试"));
    QVERIFY2(QRegularExpression(QStringLiteral("^下载速度：[0-9]+\\.[0-9] (KB|MB|GB)/s \\| 重试$")).match(seen.last()).hasMatch(),
             qPrintable(seen.join(QLatin1Char('\n'))));
    QVERIFY(!installerRun().ran);
}

void tst_UpdateWidget::cutAnswersNeverPassAsWhole_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("tip") << "tip";
    QTest::newRow("force") << "force";
}

// Answers without a length, cut twice: each cut is a failure that keeps the
// part. "tip" shows the finished state only for the whole file; "force"
// installs it; the server sends each byte once.
void tst_UpdateWidget::cutAnswersNeverPassAsWhole()
{
    QFETCH(QString, type);
    StreamServer files;
    QVERIFY(files.listen());
    const QByteArray body = m_installer;
    const QList<int> cuts{1500, 2500};
    int transfers = 0;
    files.setPlanner([&](const FaultServer::Request &request) {
        StreamServer::Plan plan = StreamServer::filePlan(request, body);
        if (rangeStart(request) < 0)
            return plan;
        plan.cutAfter = transfers < cuts.size() ? cuts.at(transfers) : -1;
        ++transfers;
        return plan;
    });
    offer(type, files.url(QStringLiteral("/installer.exe")), md5Hex(m_installer));

    UpdateWidget *dialog = createDialog();
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    // The file's size whenever the dialog shows the finished state.
    QList<qint64> finishedSizes;
    connect(dialog->findChild<DownloadManager *>(), &DownloadManager::finished, this, [&] {
        if (status->text() == QStringLiteral("下载完成，请点击安装"))
            finishedSizes << QFileInfo(installerPath()).size();
    });

    if (type == QLatin1String("tip")) {
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 30000);
        QCOMPARE(finishedSizes, QList<qint64>{m_installer.size()});
        QVERIFY(!installerRun().ran);
    } else {
        QVERIFY(waitForInstaller(30000));
        QCOMPARE(installerRun().md5, md5Hex(m_installer));
    }
    QCOMPARE(transfers, 3);
    QCOMPARE(md5Hex(readFile(installerPath())), md5Hex(m_installer));
    QCOMPARE(files.rangeBodyBytes(), qint64(m_installer.size()));
}

void tst_UpdateWidget::closeFromOutside_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("how");
    for (const char *type : {"force", "tip"}) {
        for (const char *how : {"window manager", "close()", "Escape", "Enter"})
            QTest::addRow("%s, %s", type, how) << type << how;
    }
}

// A close from outside the dialog (the window manager's close, Alt+F4, or
// close()) or from the keyboard: "force" stays and keeps downloading; "tip"
// ends as its close button does (Enter takes the action label's "取消"), and
// the part stays for the next run.
void tst_UpdateWidget::closeFromOutside()
{
    QFETCH(QString, type);
    QFETCH(QString, how);
    FaultServer files;
    QVERIFY(files.listen());
    const QByteArray body = m_installer;
    files.setHandler([&](const FaultServer::Request &request) {
        return rangeReply(request, body, 2000, AfterCut::Hold);
    });
    offer(type, files.url(QStringLiteral("/installer.exe")), md5Hex(m_installer));

    UpdateWidget *dialog = createDialog();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installerPath()).size() == 2000, 20000);
    QVERIFY(dialog->isVisible());
    auto *manager = dialog->findChild<DownloadManager *>();

    if (how == QLatin1String("window manager")) {
        // What Qt does with the window manager's close request.
        QVERIFY(dialog->windowHandle());
        QCloseEvent close;
        QCoreApplication::sendEvent(dialog->windowHandle(), &close);
    } else if (how == QLatin1String("close()")) {
        dialog->close();
    } else {
        QTest::keyClick(dialog, how == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
    }
    QCoreApplication::processEvents();

    if (type == QLatin1String("force")) {
        QTest::qWait(200);
        QVERIFY(!m_dialog.isNull());
        QVERIFY(dialog->isVisible());
        QCOMPARE(m_removals, 0);
        QVERIFY(manager->isBusy());
    } else {
        QCOMPARE(m_removals, 1);
        QTRY_VERIFY(m_dialog.isNull());
        QCOMPARE(readFile(installerPath()), m_installer.left(2000));
    }
    QVERIFY(!installerRun().ran);
}

// The retry control pressed while the automatic retry is running starts
// nothing more.
void tst_UpdateWidget::retryClickDuringRetryIsHarmless()
{
    FaultServer files;
    QVERIFY(files.listen());
    const QByteArray body = m_installer;
    int transfers = 0;
    files.setHandler([&](const FaultServer::Request &request) {
        if (rangeStart(request) < 0)
            return rangeReply(request, body);
        if (transfers++ == 0) {
            FaultServer::Reply reply;
            reply.bytes = FaultServer::response(503, "Service Unavailable", {}, "<html>busy</html>");
            return reply;
        }
        return rangeReply(request, body, 1000, AfterCut::Hold);
    });
    offer(QStringLiteral("tip"), files.url(QStringLiteral("/installer.exe")), md5Hex(m_installer));

    UpdateWidget *dialog = createDialog();
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(transfers, 2, 20000);
    QCOMPARE(action->text(), QStringLiteral("重试"));
    const int requests = files.requests().size();

    QTest::mouseClick(action, Qt::LeftButton);
    QCOMPARE(action->text(), QStringLiteral("取消"));
    QTest::qWait(300);
    QCOMPARE(files.requests().size(), requests);
    QVERIFY(dialog->findChild<DownloadManager *>()->isBusy());
}

// Every attempt fails; the automatic retries wait about 1 s, 2 s, 4 s …
// (each within ±50 %) instead of hammering the server, and no attempt comes
// before its delay has passed.
void tst_UpdateWidget::permanentFailureBacksOff()
{
    FaultServer files;
    QVERIFY(files.listen());
    files.setResponse(FaultServer::response(500, "Internal Server Error", {}, "<html>down</html>"));
    offer(QStringLiteral("force"), files.url(QStringLiteral("/installer.exe")), md5Hex(m_installer));

    UpdateWidget *dialog = createDialog();
    auto *retry = dialog->findChild<QTimer *>(QStringLiteral("retryTimer"));
    QVERIFY(retry);
    QElapsedTimer clock;
    clock.start();
    // Per failure: when it came, the delay the dialog chose, and the time of
    // the first request after it.
    QList<qint64> failedAt;
    QList<int> delays;
    connect(dialog->findChild<DownloadManager *>(), &DownloadManager::error, this, [&] {
        QVERIFY(retry->isActive());
        failedAt << clock.elapsed();
        delays << retry->interval();
    });
    QList<qint64> requestedAt;
    connect(&files, &FaultServer::requestReceived, this, [&] { requestedAt << clock.elapsed(); });

    QTRY_VERIFY_WITH_TIMEOUT(delays.size() >= 3, 20000);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), failureText);
    for (int i = 0; i < 3; ++i) {
        const int base = RetryBackoff::firstBaseMsec << i;
        QVERIFY2(delays.at(i) >= base / 2 && delays.at(i) <= base * 3 / 2,
                 qPrintable(QStringLiteral("delay %1 of %2 ms").arg(i).arg(delays.at(i))));
    }
    for (int i = 0; i < 2; ++i) {
        qint64 next = -1;
        for (qint64 at : qAsConst(requestedAt)) {
            if (at > failedAt.at(i)) {
                next = at;
                break;
            }
        }
        QVERIFY(next >= 0);
        // The timer starts a moment before this test hears of the failure.
        QVERIFY2(next - failedAt.at(i) >= delays.at(i) - 20,
                 qPrintable(QStringLiteral("retry %1 after %2 ms, delay %3 ms").arg(i).arg(next - failedAt.at(i)).arg(delays.at(i))));
    }
    QVERIFY(!installerRun().ran);
}

void tst_UpdateWidget::finalFailuresEndTheRun_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("watchMsec");
    QTest::addColumn<bool>("shortClock");
    QTest::addColumn<int>("transfers");
    // One row on the real clock for a whole minute, as a client would run;
    // the rest with every scheduled retry fired at once.
    QTest::newRow("force, wrong digest, one minute") << "force" << "wrong digest" << 60000 << false << 1;
    QTest::newRow("silence, wrong digest") << "silence" << "wrong digest" << 2000 << true << 1;
    QTest::newRow("force, over the maximum") << "force" << "over the maximum" << 2000 << true << 0;
    QTest::newRow("tip, disk full") << "tip" << "disk full" << 2000 << true << 1;
    QTest::newRow("silence, disk full") << "silence" << "disk full" << 2000 << true << 1;
    // A checked file that the system cannot run (no program format at all).
    QTest::newRow("force, does not start") << "force" << "does not start" << 2000 << true << 1;
    QTest::newRow("tip, does not start") << "tip" << "does not start" << 2000 << true << 1;
}

// Failures that another attempt in this run cannot mend: a file whose digest
// differs from "file_md5" (removed, never started), an installer over the
// maximum size (refused at the probe), a disk that takes no more (the part
// removed), an installer that does not start. Nothing is fetched again
// before the next start; "force" and "tip" say that the update ends without
// installing and let the user go, "silence" goes quietly.
void tst_UpdateWidget::finalFailuresEndTheRun()
{
    QFETCH(QString, type);
    QFETCH(QString, cause);
    QFETCH(int, watchMsec);
    QFETCH(bool, shortClock);
    QFETCH(int, transfers);
    const bool unstartable = cause == QLatin1String("does not start");
    QByteArray served = m_installer;
    QString path = QStringLiteral("/installer.exe");
    if (unstartable) {
        served = QByteArray("not a program\n").repeated(100);
        path = QStringLiteral("/unstartable.exe");
        QVERIFY(m_site.put(path, served));
    }
    const int transfersBefore = nginxRequests(m_site.nginx(), path, RequestKind::Transfer);
    const int probesBefore = nginxRequests(m_site.nginx(), path, RequestKind::Probe);
    QString md5 = md5Hex(served);
    if (cause == QLatin1String("wrong digest"))
        md5 = QString(32, QLatin1Char('a'));
    std::unique_ptr<FileSizeLimit> full;
    if (cause == QLatin1String("disk full")) {
        full.reset(new FileSizeLimit(rlim_t(2000)));
        QVERIFY(full->ok());
    }

    offer(type, m_site.url(path), md5);
    UpdateWidget *dialog = createDialog();
    if (cause == QLatin1String("over the maximum"))
        dialog->findChild<DownloadManager *>()->setMaximumLength(served.size() - 1);
    std::unique_ptr<ShortRetryClock> clock;
    if (shortClock)
        clock.reset(new ShortRetryClock(dialog->findChild<QTimer *>(QStringLiteral("retryTimer"))));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *title = dialog->findChild<QLabel *>(QStringLiteral("titleLabel"));
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    auto *closeButton = dialog->findChild<MToolButton *>(QStringLiteral("updateCloseBtn"));

    if (type == QLatin1String("tip") && (cause.endsWith(QLatin1String("digest")) || unstartable)) {
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
        QTest::mouseClick(action, Qt::LeftButton);
    }
    if (type == QLatin1String("silence")) {
        QTRY_COMPARE_WITH_TIMEOUT(m_removals, 1, 20000);
    } else {
        // Said in the dialog, which stays until the user closes it.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), notInstalledText, 20000);
        QCOMPARE(title->text(), QStringLiteral("新版本 3.1.4 未能安装"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(action->text(), QStringLiteral("关闭"));
        QVERIFY(action->isEnabled());
        QVERIFY(closeButton->isEnabled());
        QVERIFY(!dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"))->isVisible());
    }
    // A checked installer stays for the next run; anything else goes.
    QCOMPARE(QFileInfo::exists(installerPath()), unstartable);

    QTest::qWait(watchMsec);
    full.reset();
    QCOMPARE(nginxRequests(m_site.nginx(), path, RequestKind::Transfer) - transfersBefore, transfers);
    QCOMPARE(nginxRequests(m_site.nginx(), path, RequestKind::Probe) - probesBefore, 1);
    if (clock)
        QVERIFY(!clock->armed());
    QVERIFY(!installerRun().ran);
    QCOMPARE(QFileInfo::exists(installerPath()), unstartable);

    if (type == QLatin1String("silence"))
        return;
    QCOMPARE(m_removals, 0);
    QVERIFY(dialog->isVisible());
    if (type == QLatin1String("force")) {
        // A forced update that has failed for good no longer holds the window.
        QCloseEvent close;
        QCoreApplication::sendEvent(dialog->windowHandle(), &close);
        QCOMPARE(m_removals, 1);
    } else {
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(m_removals, 1);
    }
}

void tst_UpdateWidget::swappedInstallerDoesNotRun_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("force") << "force";
    QTest::newRow("tip") << "tip";
}

// Another program is renamed over the installer's path right after the check
// (made executable, as an attacker would): the program that runs is still
// the one whose bytes were checked.
void tst_UpdateWidget::swappedInstallerDoesNotRun()
{
    QFETCH(QString, type);
    offer(type, m_installerUrl, md5Hex(m_installer));
    UpdateWidget *dialog = createDialog();
    // The demo installer with other bytes: its report names another digest.
    const QByteArray other = m_installer + "# swapped in after the check\n";
    bool swapped = false;
    connect(dialog, &UpdateWidget::installerChecked, this, [&](const QString &program) {
        QCOMPARE(program, installerPath());
        const QString temporary = updateDir() + QStringLiteral("swap.tmp");
        QVERIFY(writeFile(temporary, other));
        QVERIFY(QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(program).constData()) == 0);
        swapped = true;
    });

    if (type == QLatin1String("tip")) {
        auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
        QTest::mouseClick(action, Qt::LeftButton);
    }
    QVERIFY(waitForInstaller());
    QVERIFY(swapped);
    QCOMPARE(readFile(installerPath()), other);
    QCOMPARE(installerRun().md5, md5Hex(m_installer));
    QCOMPARE(m_removals, 1);
}

void tst_UpdateWidget::handOverReachesTheSoftwareInstaller_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("digestHolds");
    QTest::newRow("tip") << "tip" << true;
    QTest::newRow("force") << "force" << true;
    QTest::newRow("silence") << "silence" << true;
    QTest::newRow("tip, wrong digest") << "tip" << false;
    QTest::newRow("silence, wrong digest") << "silence" << false;
}

// Where the package manager owns the client's files, the checked package
// goes to the desktop's software installer: a copy of exactly the checked
// bytes, in a folder that only the user can enter, and the dialog says that
// the installation goes on there ("force" and "silence" also that it cannot
// be silent). A file that fails its check never reaches the handler.
void tst_UpdateWidget::handOverReachesTheSoftwareInstaller()
{
    QFETCH(QString, type);
    QFETCH(bool, digestHolds);
    RecordingOpener opener;
    offer(type, m_installerUrl, digestHolds ? md5Hex(m_installer) : QString(32, QLatin1Char('a')));
    UpdateWidget *dialog = createDialog(UpdateWidget::InstallMode::HandOver);
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *sizeLabel = dialog->findChild<QLabel *>(QStringLiteral("sizeLabel"));
    if (type == QLatin1String("tip")) {
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
        QTest::mouseClick(action, Qt::LeftButton);
    }

    if (!digestHolds) {
        if (type == QLatin1String("silence"))
            QTRY_COMPARE_WITH_TIMEOUT(m_removals, 1, 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(status->text(), notInstalledText, 20000);
        QTest::qWait(300);
        QVERIFY(opener.paths.isEmpty());
        QCOMPARE(QDir(updateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        return;
    }

    QTRY_COMPARE_WITH_TIMEOUT(opener.paths.size(), 1, 20000);
    const QFileInfo handed(opener.paths.first());
    QCOMPARE(opener.contents.first(), m_installer);
    QCOMPARE(handed.fileName(), installerFileName(QLatin1String(offeredVersion)));
    QVERIFY2(!handed.fileName().endsWith(QLatin1String(".exe")), qPrintable(handed.fileName()));
    const QFileInfo folder(handed.path());
    QCOMPARE(folder.path() + QLatin1Char('/'), updateDir());
    QVERIFY(folder.fileName() != QLatin1String("."));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(folder.permissions() & others, QFileDevice::Permissions());

    QVERIFY(dialog->isVisible());
    QCOMPARE(status->text(), QStringLiteral("请在软件安装器中继续安装"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("新版本 3.1.4 已下载完成"));
    if (type == QLatin1String("tip"))
        QVERIFY(!sizeLabel->isVisible());
    else
        QCOMPARE(sizeLabel->text(), QStringLiteral("此系统不能静默安装，已转交软件安装器"));
    // The new words fit their lines whole.
    for (QLabel *label : {status, sizeLabel}) {
        if (label->isVisible())
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(label->text()));
    }
    QCOMPARE(action->text(), QStringLiteral("关闭"));
    QVERIFY(action->isEnabled());
    QVERIFY(dialog->findChild<MToolButton *>(QStringLiteral("updateCloseBtn"))->isEnabled());
    QVERIFY(!installerRun().ran);
    // The download stays: a later run finds it whole.
    QCOMPARE(readFile(installerPath()), m_installer);
    QTest::qWait(300);
    QCOMPARE(opener.paths.size(), 1);
    QCOMPARE(m_removals, 0);

    // Even a forced update lets the user go once the package is handed over.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(m_removals, 1);
}

// The package is handed over as a copy beside the download: on a disk with
// room for the package once but not twice, nothing is fetched at all, and
// the update ends for this run.
void tst_UpdateWidget::handOverWithoutRoomForTheCopyFetchesNothing()
{
    if (m_smallDisk.isEmpty())
        QSKIP("no private mount namespace for a small tmpfs (needs root)");
    const QByteArray package = m_installer + QByteArray(600 * 1024 - m_installer.size(), '#');
    const QString path = QStringLiteral("/package.deb");
    QVERIFY(m_site.put(path, package));
    const int transfersBefore = nginxRequests(m_site.nginx(), path, RequestKind::Transfer);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_smallDisk + QStringLiteral("/cache")));
    RecordingOpener opener;
    offer(QStringLiteral("force"), m_site.url(path), md5Hex(package));
    UpdateWidget *dialog = createDialog(UpdateWidget::InstallMode::HandOver);
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), notInstalledText, 20000);
    QTest::qWait(300);
    QVERIFY(opener.paths.isEmpty());
    QCOMPARE(nginxRequests(m_site.nginx(), path, RequestKind::Transfer) - transfersBefore, 0);
    QVERIFY(!QFileInfo::exists(m_smallDisk + QStringLiteral("/cache/Zel/update/")
                                + installerFileName(QLatin1String(offeredVersion))));
    QVERIFY(QDir(m_smallDisk + QStringLiteral("/cache")).removeRecursively());
}

// A desktop that names no program for packages (nor folders): the dialog
// does not claim a hand-over. It says that no installer was found, keeps
// the checked package, names the command to run where it lies, and its
// button tries to show that folder.
void tst_UpdateWidget::noSoftwareInstallerOnThisDesktop()
{
    QTemporaryDir desktop;
    QVERIFY(desktop.isValid());
    const QByteArray saved[] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS"), qgetenv("XDG_CONFIG_HOME"),
                                qgetenv("XDG_CURRENT_DESKTOP")};
    qputenv("XDG_DATA_HOME", QFile::encodeName(desktop.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(desktop.filePath(QStringLiteral("system"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(desktop.filePath(QStringLiteral("config"))));
    qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
    const auto restore = qScopeGuard([&saved] {
        const char *names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"};
        for (int i = 0; i < 4; ++i) {
            if (saved[i].isEmpty())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
    });

    offer(QStringLiteral("tip"), m_installerUrl, md5Hex(m_installer));
    UpdateWidget *dialog = createDialog(UpdateWidget::InstallMode::HandOver);
    auto *action = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *sizeLabel = dialog->findChild<QLabel *>(QStringLiteral("sizeLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("安装"), 20000);
    QTest::mouseClick(action, Qt::LeftButton);

    QTRY_COMPARE(action->text(), QStringLiteral("打开文件夹"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(status->text(), QStringLiteral("未找到软件安装器，请在文件夹中运行："));
    const QString name = installerFileName(QLatin1String(offeredVersion));
    QCOMPARE(sizeLabel->text(), QStringLiteral("sudo apt install ./") + name);
    const QString kept = sizeLabel->toolTip().mid(QStringLiteral("sudo apt install ").size());
    QVERIFY2(kept.startsWith(updateDir() + QStringLiteral("handover-")) && kept.endsWith(QLatin1Char('/') + name),
             qPrintable(kept));
    // The package stays for the student, whole.
    QCOMPARE(readFile(kept), m_installer);
    QVERIFY(!installerRun().ran);
    for (QLabel *label : {status, sizeLabel})
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(label->text()));

    // Nothing opens folders either: the dialog says where the package lies.
    QTest::mouseClick(action, Qt::LeftButton);
    QTRY_COMPARE(status->text(), QStringLiteral("无法打开文件夹，安装包位于："));
    QCOMPARE(sizeLabel->toolTip(), kept);
    QVERIFY(sizeLabel->text().endsWith(name));
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_removals, 0);
    QTest::mouseClick(dialog->findChild<MToolButton *>(QStringLiteral("updateCloseBtn")), Qt::LeftButton);
    QCOMPARE(m_removals, 1);
    QVERIFY(QFileInfo::exists(kept));
}


int main(int argc, char *argv[])
{
    return runWithSmallDisk<QApplication, tst_UpdateWidget>(argc, argv);
}
#include "tst_updatewidget.moc"
