// A real click, through the X server, on a window that a modal prompt blocks.

#include <QApplication>
#include <QProcess>
#include <QPropertyAnimation>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include "activationburst.h"
#include "clicklabel.h"
#include "quitwidget.h"

namespace {

// Presses and releases each X button in turn (4 to 7 are the wheel's notches).
bool click(const QPoint &global, const QList<int> &buttons)
{
    // All clicks go into a single xdotool call, for example "mousemove 320 270 click 5 click 5",
    // so no process start comes between them.
    QStringList arguments = {QStringLiteral("mousemove"), QString::number(global.x()),
                             QString::number(global.y())};
    for (int button : buttons)
        arguments << QStringLiteral("click") << QString::number(button);
    // execute() blocks until xdotool exits and returns a negative value if it cannot start or
    // crashes, so comparing with 0 covers those cases too.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

class TestModalClick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clickOnBlockedWindowShakes_data();
    void clickOnBlockedWindowShakes();
};

void TestModalClick::initTestCase()
{
    // A failure in initTestCase keeps QtTest from running the rows, which would otherwise each
    // fail for the same reason.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
             "xdotool is needed (Debian package xdotool)");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestModalClick::clickOnBlockedWindowShakes_data()
{
    QTest::addColumn<bool>("onBlockedWindow");
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<bool>("shakes");
    QTest::newRow("blocked main window") << true << QList<int>{1} << true;
    QTest::newRow("middle button") << true << QList<int>{2} << true;
    QTest::newRow("right button") << true << QList<int>{3} << true;
    QTest::newRow("the prompt itself") << false << QList<int>{1} << false;
    // Scrolling over the main window is not a click on it.
    QTest::newRow("two wheel notches down") << true << QList<int>{5, 5} << false;
    QTest::newRow("wheel up and down") << true << QList<int>{4, 5, 4, 5} << false;
    QTest::newRow("horizontal wheel") << true << QList<int>{6, 7, 6, 7} << false;
}

void TestModalClick::clickOnBlockedWindowShakes()
{
    QFETCH(bool, onBlockedWindow);
    QFETCH(QList<int>, buttons);
    QFETCH(bool, shakes);

    QWidget main;
    main.setGeometry(20, 20, 600, 500);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    QPointer<QuitWidget> prompt = new QuitWidget(&main);
    // Right of the main window, which spans x 20 to 619, so the prompt does not cover the point
    // clicked there.
    prompt->move(700, 120);
    bool clicked = false;
    bool shook = false;
    // exec() below blocks, so the click is made from inside its event loop. A failing QVERIFY
    // leaves only this lambda: clicked stays false and the 20 s timer ends exec() with -1.
    QTimer::singleShot(0, prompt, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(prompt));
        QTest::qWait(int(ActivationBurst::pauseMs) + 50); // a burst of its own
        // The point in the prompt, (300, 170), lies below its buttons, so that click does not
        // answer it.
        const QPoint target = onBlockedWindow ? main.mapToGlobal(QPoint(300, 250))
                                              : prompt->mapToGlobal(QPoint(300, 170));
        clicked = click(target, buttons);
        // Generous: the events come back through the X server.
        shook = QTest::qWaitFor(
            [&] { return prompt->findChild<QPropertyAnimation *>() != nullptr; }, 3000);
        prompt->reject();
    });
    QTimer::singleShot(20000, prompt, [&] { prompt->done(-1); });
    QCOMPARE(prompt->exec(), 0);
    QVERIFY(clicked);
    // A row that expects no shake has waited the full 3 s before getting here.
    QCOMPARE(shook, shakes);
    QTRY_VERIFY(prompt.isNull());
}

QTEST_MAIN(TestModalClick)
#include "tst_modalclick.moc"
