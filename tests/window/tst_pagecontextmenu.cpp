/*
 * Drives one real engine view with clicks sent through the X server, and checks which language the
 * engine reports and what the page's context menu offers. initTestCase starts the window manager
 * and a local server, then loads a single page that the later slots share, so they rely on it
 * having succeeded. rightClick turns an element's place in the page into a screen position, clicks
 * there and returns the popup that opens; choose clicks an entry of it in the same way. main puts
 * a Chinese locale into the environment before the engine starts, and the expected language and
 * menu labels depend on that.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <memory>

#include "bridgeview.h"
#include "enginetestmain.h"
#include "faultserver.h"
#include "pagesteps.h"
#include "startup.h"

// The shell as a Chinese student meets it: the engine speaks the system's
// language, and a right click brings the client's own short menu, clicked
// through the X server with openbox deciding about focus.
class TestPageContextMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void engineSpeaksTheSystemLanguage();
    void rightClickMenu();

private:
    QMenu *rightClick(const QString &elementId);
    static QStringList texts(const QMenu *menu);
    QAction *entry(QMenu *menu, const char *name);
    // As the student picks it: a click on the entry, which closes the menu.
    static void choose(QPointer<QMenu> menu, QAction *action);

    // Members are destroyed in reverse order, so the view goes before the server it loads from and
    // the window manager it is shown under.
    std::unique_ptr<WindowManager> m_windowManager;
    FaultServer m_server;
    std::unique_ptr<BridgeView> m_view;
};

namespace {

// The 40 px characters make sure that rightClick's point, 20 px from the left edge and at half
// height, falls on the first one and not beside the text.
const QByteArray page = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"></head>"
                        "<body style=\"margin:0;font-size:40px\"><p id=\"text\">分数的加减法</p>"
                        "<input id=\"field\" style=\"font-size:40px;width:600px\"></body></html>";

} // namespace

void TestPageContextMenu::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "needs xdotool");
    m_windowManager = std::make_unique<WindowManager>();
    QVERIFY2(m_windowManager->start(), "needs openbox");
    QVERIFY(m_server.listen());
    m_server.setResponse(FaultServer::response(200, "OK", {{"Content-Type", "text/html; charset=utf-8"}}, page));
    m_view = std::make_unique<BridgeView>(BridgeView::LocalStorage::On, QUrl(m_server.url(QString())), nullptr);
    m_view->resize(800, 400);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->load(QUrl(m_server.url(QStringLiteral("/page.html"))));
    // The field is the last element of the body, so once it exists the paragraph does too.
    QTRY_VERIFY_WITH_TIMEOUT(js(m_view.get(), QStringLiteral("!!document.getElementById('field')")).toBool(), 15000);
}

void TestPageContextMenu::engineSpeaksTheSystemLanguage()
{
    QCOMPARE(QString::fromStdString(engineLanguageSwitch(QLocale::system())), QStringLiteral("--lang=zh-CN"));
    QCOMPARE(js(m_view.get(), QStringLiteral("navigator.language")).toString(), QStringLiteral("zh-CN"));
    QVERIFY(!m_server.requests().isEmpty());
    // The first request dates from initTestCase, so its header shows that the language was set
    // before the view's first load. Only the start is compared, because the engine may append
    // weighted fallbacks.
    const QByteArray accept = m_server.requests().first().header("Accept-Language");
    QVERIFY2(accept.startsWith("zh-CN"), accept.constData());
}

QStringList TestPageContextMenu::texts(const QMenu *menu)
{
    // A separator becomes "|", so one list comparison covers labels, order and grouping.
    QStringList all;
    for (const QAction *action : menu->actions())
        all << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return all;
}

// Looks entries up by object name, which does not change with the language. The result is null for
// an unknown name, and the callers use it unchecked.
QAction *TestPageContextMenu::entry(QMenu *menu, const char *name)
{
    for (QAction *action : menu->actions())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

void TestPageContextMenu::choose(QPointer<QMenu> menu, QAction *action)
{
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                  QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    // The click is handled only while this wait runs the event loop. Closing may also delete the
    // menu, which clears the QPointer, so both outcomes count as closed.
    QTRY_VERIFY(!menu || !menu->isVisible());
}

QMenu *TestPageContextMenu::rightClick(const QString &elementId)
{
    const QVariantList box = js(m_view.get(), QStringLiteral(
        "(function () { var r = document.getElementById('%1').getBoundingClientRect();"
        " return [r.left + 20, r.top + r.height / 2]; })()").arg(elementId)).toList();
    // A script that throws, as it does for an unknown id, yields no pair of numbers.
    if (box.size() != 2)
        return nullptr;
    const QPoint at = m_view->mapToGlobal(QPoint(box.at(0).toInt(), box.at(1).toInt()));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                  QString::number(at.y()), QStringLiteral("click"), QStringLiteral("3")});
    QMenu *menu = nullptr;
    // The menu opens some time after the click, once the event has gone through the engine, so the
    // popup is polled for up to five seconds.
    QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }, 5000);
    return menu;
}

void TestPageContextMenu::rightClickMenu()
{
    QPointer<QMenu> menu = rightClick(QStringLiteral("text"));
    QVERIFY(menu);
    QCOMPARE(texts(menu), (QStringList{QStringLiteral("后退"), QStringLiteral("前进"), QStringLiteral("重新加载"),
                                       QStringLiteral("|"), QStringLiteral("复制"), QStringLiteral("粘贴"),
                                       QStringLiteral("全选")}));
    // Nothing to go back to, nothing selected, no field under the pointer.
    QVERIFY(!entry(menu, "back")->isEnabled());
    QVERIFY(!entry(menu, "copy")->isEnabled());
    QVERIFY(!entry(menu, "paste")->isEnabled());
    choose(menu, entry(menu, "selectAll"));

    // The second right click lands on text that is now selected, which is what enables the copy
    // entry.
    menu = rightClick(QStringLiteral("text"));
    QVERIFY(menu);
    QVERIFY(entry(menu, "copy")->isEnabled());
    // Emptied first, so that older clipboard content cannot satisfy the check below.
    QApplication::clipboard()->clear();
    choose(menu, entry(menu, "copy"));
    QTRY_VERIFY(QApplication::clipboard()->text().contains(QStringLiteral("分数的加减法")));

    // In a field it offers to paste. (Whether the text arrives is not asked
    // here: under Xvfb the engine reads no clipboard, Ctrl+V neither.)
    menu = rightClick(QStringLiteral("field"));
    QVERIFY(menu);
    QVERIFY(entry(menu, "paste")->isEnabled());
    menu->close();
}

int main(int argc, char **argv)
{
    // A Chinese system, for the child that runs under the demo service.
    qputenv("LANG", "zh_CN.UTF-8");
    qputenv("LANGUAGE", "zh_CN");
    // LC_ALL and LC_MESSAGES outrank LANG, so inherited values would override the Chinese locale.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    return runEngineTest<TestPageContextMenu>(argc, argv);
}

#include "tst_pagecontextmenu.moc"
