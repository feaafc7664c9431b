#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QtTest>

#include <memory>

#include "bridgepage.h"
#include "bridgeview.h"
#include "constants.h"
#include "enginetestmain.h"
#include "faultserver.h"
#include "logcapture.h"
#include "mtoolbutton.h"
#include "pagesteps.h"
#include "popupwindow.h"

// The desktop's browser while it lives: records every web link it is given.
class RecordingBrowser : public QObject
{
    Q_OBJECT

public:
    RecordingBrowser()
    {
        // The client asks whether the desktop has a browser at all.
        qputenv("BROWSER", "/bin/true");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~RecordingBrowser() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

// Windows that the pages open, against the demo service and a foreign site.
class TestPopupWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void trustedOpensAClientWindow_data();
    void trustedOpensAClientWindow();
    void foreignGoesToTheBrowser_data();
    void foreignGoesToTheBrowser();
    void foreignOpenerGetsNone();
    void windowsAreBounded();

private:
    BridgeView *openPage(const QString &url);
    static QList<PopupWindow *> popups();

    std::unique_ptr<BridgeView> m_view;
    FaultServer m_foreign;
};

void TestPopupWindow::initTestCase()
{
    LogCapture::install();
    QVERIFY(m_foreign.listen());
    m_foreign.setResponse(FaultServer::response(200, "OK", {{"Content-Type", "text/html"}},
                                                "<!DOCTYPE html><title>foreign</title><body>foreign</body>"));
}

void TestPopupWindow::cleanup()
{
    for (PopupWindow *popup : popups())
        popup->close();
    m_view.reset();
    QTRY_COMPARE(PopupWindow::openCount(), 0);
    LogCapture::clear();
}

QList<PopupWindow *> TestPopupWindow::popups()
{
    QList<PopupWindow *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *popup = qobject_cast<PopupWindow *>(widget))
            found << popup;
    return found;
}

BridgeView *TestPopupWindow::openPage(const QString &url)
{
    m_view = std::make_unique<BridgeView>(BridgeView::LocalStorage::On, QUrl(), nullptr);
    m_view->resize(800, 500);
    m_view->show();
    m_view->load(QUrl(url));
    if (!QTest::qWaitFor([&] {
            return js(m_view.get(), QStringLiteral("document.readyState === 'complete' ? location.href : ''"))
                       .toString().startsWith(url.section(QLatin1Char('#'), 0, 0));
        }, 15000))
        qWarning() << "page did not load:" << url;
    return m_view.get();
}

namespace {

// The two ways a page asks for a window, as rows; URL stands for the address.
void addOpenerRows()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("window.open") << "window.open('URL')";
    QTest::newRow("target=_blank") << "var a = document.createElement('a'); a.href = 'URL';"
                                      "a.target = '_blank'; document.body.appendChild(a); a.click();";
}

} // namespace

void TestPopupWindow::trustedOpensAClientWindow_data()
{
    addOpenerRows();
}

// A service page's window opens in the client: frameless like the main
// window, with the service's page, and it closes by its button.
void TestPopupWindow::trustedOpensAClientWindow()
{
    QFETCH(QString, script);
    RecordingBrowser browser;
    BridgeView *view = openPage(loginPageUrl);
    waitForBridge(view);
    js(view, script.replace(QLatin1String("URL"), QLatin1String("/live/help.html")));
    QTRY_COMPARE_WITH_TIMEOUT(popups().size(), 1, 10000);
    PopupWindow *popup = popups().first();
    QTRY_VERIFY(popup->isVisible());
    QVERIFY(popup->windowFlags() & Qt::FramelessWindowHint);
    QTRY_COMPARE_WITH_TIMEOUT(popup->view()->url().path(), QStringLiteral("/live/help.html"), 10000);
    QTRY_COMPARE(popup->windowTitle(), QStringLiteral("帮助中心"));
    QCOMPARE(PopupWindow::openCount(), 1);
    QVERIFY(browser.urls.isEmpty());
    // The opener keeps its page.
    QCOMPARE(view->url().path(), QStringLiteral("/live/"));

    auto *close = popup->findChild<MToolButton *>(QStringLiteral("popupCloseBtn"));
    QVERIFY(close && close->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_COMPARE(PopupWindow::openCount(), 0);
    QVERIFY(popups().isEmpty());
}

void TestPopupWindow::foreignGoesToTheBrowser_data()
{
    addOpenerRows();
}

void TestPopupWindow::foreignGoesToTheBrowser()
{
    QFETCH(QString, script);
    RecordingBrowser browser;
    BridgeView *view = openPage(loginPageUrl);
    waitForBridge(view);
    const QString foreign = m_foreign.url(QStringLiteral("/page.html?x=1"));
    js(view, script.replace(QLatin1String("URL"), foreign));
    QTRY_COMPARE_WITH_TIMEOUT(browser.urls.size(), 1, 10000);
    QCOMPARE(browser.urls.first(), QUrl(foreign));
    QTRY_COMPARE(PopupWindow::openCount(), 0);
    QTest::qWait(500);
    QVERIFY(popups().isEmpty());
    // The engine never asked the foreign site itself.
    QVERIFY(m_foreign.requests().isEmpty());
}

// With web security off an opener can script what it opened: a foreign page
// gets no client window, not even one of a service page.
void TestPopupWindow::foreignOpenerGetsNone()
{
    RecordingBrowser browser;
    BridgeView *view = openPage(m_foreign.url(QStringLiteral("/page.html")));
    js(view, QStringLiteral("window.open('%1')").arg(loginPageUrl));
    QTRY_COMPARE(LogCapture::count(QStringLiteral("pop-up refused, opener is not trusted:")), 1);
    QTest::qWait(500);
    QCOMPARE(PopupWindow::openCount(), 0);
    QVERIFY(browser.urls.isEmpty());
}

void TestPopupWindow::windowsAreBounded()
{
    BridgeView *view = openPage(loginPageUrl);
    waitForBridge(view);
    for (int i = 0; i < PopupWindow::maxOpen + 2; ++i)
        js(view, QStringLiteral("window.open('/live/help.html?n=%1')").arg(i));
    QTRY_COMPARE(LogCapture::count(QStringLiteral("pop-up refused, %1 windows open already").arg(PopupWindow::maxOpen)), 2);
    QCOMPARE(PopupWindow::openCount(), PopupWindow::maxOpen);
    QTRY_COMPARE(popups().size(), PopupWindow::maxOpen);
    // One closed makes room for one more.
    popups().first()->close();
    QTRY_COMPARE(PopupWindow::openCount(), PopupWindow::maxOpen - 1);
    js(view, QStringLiteral("window.open('/live/help.html?n=again')"));
    QTRY_COMPARE(PopupWindow::openCount(), PopupWindow::maxOpen);
}

int main(int argc, char **argv)
{
    return runEngineTest<TestPopupWindow>(argc, argv);
}

#include "tst_popupwindow.moc"
