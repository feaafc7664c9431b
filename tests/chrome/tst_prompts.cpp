#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include "aboutwidget.h"
#include "clicklabel.h"
#include "lessonswitchwidget.h"
#include "macupdatewidget.h"
#include "mouse.h"
#include "quitwidget.h"

namespace {

CustomDialogBase *makePrompt(const QString &kind, QWidget *parent)
{
    if (kind == QLatin1String("quit"))
        return new QuitWidget(parent);
    if (kind == QLatin1String("quit in a lesson"))
        return new QuitWidget(QuitWidget::During::Lesson, parent);
    if (kind == QLatin1String("close lesson"))
        return new LessonSwitchWidget(LessonSwitchWidget::Next::StudyCentre, parent);
    if (kind == QLatin1String("lesson"))
        return new LessonSwitchWidget(LessonSwitchWidget::Next::Lesson, parent);
    if (kind == QLatin1String("replay"))
        return new LessonSwitchWidget(LessonSwitchWidget::Next::Replay, parent);
    if (kind == QLatin1String("about"))
        return new AboutWidget({{QStringLiteral("版本"), QStringLiteral("1.0.3")}}, parent);
    return new MacUpdateWidget(parent);
}

// Finds a button by its exact text and returns the first match, or nullptr, which callers check
// before use.
ClickLabel *labelWithText(QWidget *dialog, const QString &text)
{
    for (ClickLabel *label : dialog->findChildren<ClickLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// The search covers all descendants and takes QLabel subclasses too, so the text has to be unique
// within the prompt.
QLabel *plainLabelWithText(QWidget *dialog, const QString &text)
{
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

class TestPrompts : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void execResult_data();
    void execResult();
    void dragByTitleAndEscape();
    void keys_data();
    void keys();
    void focusIsDrawn();
    void screenReaderSeesButtons();
};

void TestPrompts::layout_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("className"); // what callers find the prompt by
    QTest::addColumn<QString>("objectName"); // the base's name stays: the form sets one only if none
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QRect>("messageGeometry");

    QTest::newRow("quit") << "quit" << "QuitWidget" << "CustomDialogBase"
                          << QStringLiteral("退出客户端") << QStringLiteral("确认退出客户端吗？")
                          << QRect(119, 64, 162, 28);
    QTest::newRow("update") << "update" << "MacUpdateWidget" << "CustomDialogBase"
                            << QStringLiteral("版本更新")
                            << QStringLiteral("已有新版本，下载后请安装更新")
                            << QRect(71, 64, 262, 28);
    QTest::newRow("lesson") << "lesson" << "LessonSwitchWidget" << "CustomDialogBase"
                            << QStringLiteral("切换课程")
                            << QStringLiteral("离开当前课程，进入新的直播吗？")
                            << QRect(62, 64, 276, 28);
    QTest::newRow("replay") << "replay" << "LessonSwitchWidget" << "CustomDialogBase"
                            << QStringLiteral("切换课程")
                            << QStringLiteral("离开当前课程，观看新的回放吗？")
                            << QRect(62, 64, 276, 28);
    QTest::newRow("quit in a lesson") << "quit in a lesson" << "QuitWidget" << "CustomDialogBase"
                                      << QStringLiteral("退出客户端")
                                      << QStringLiteral("退出将结束正在上的直播课，确认退出吗？")
                                      << QRect(29, 64, 342, 28);
    QTest::newRow("close lesson") << "close lesson" << "LessonSwitchWidget" << "CustomDialogBase"
                                  << QStringLiteral("结束课程")
                                  << QStringLiteral("结束当前课程，回到学习中心吗？")
                                  << QRect(62, 64, 276, 28);
}

void TestPrompts::layout()
{
    QFETCH(QString, kind);
    QFETCH(QString, className);
    QFETCH(QString, objectName);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QRect, messageGeometry);

    QWidget parent;
    QPointer<CustomDialogBase> prompt = makePrompt(kind, &parent);
    // className() gives the subclass name only if that class has its own Q_OBJECT; without it the
    // name of the base would appear here.
    QCOMPARE(QString::fromLatin1(prompt->metaObject()->className()), className);
    QCOMPARE(prompt->objectName(), objectName);
    QCOMPARE(prompt->size(), QSize(400, 192));
    // The window manager, the task bar and screen readers show this.
    QCOMPARE(prompt->windowTitle(), title);
    // An exact comparison: a window of type Qt::Dialog, or one with any further hint, would fail.
    QCOMPARE(prompt->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QVERIFY(prompt->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(prompt->testAttribute(Qt::WA_DeleteOnClose));

    QLabel *titleLabel = plainLabelWithText(prompt, title);
    QVERIFY(titleLabel);
    QCOMPARE(titleLabel->geometry(), QRect(44, 16, 112, 24));
    QLabel *messageLabel = plainLabelWithText(prompt, message);
    QVERIFY(messageLabel);
    QCOMPARE(messageLabel->geometry(), messageGeometry);
    messageLabel->ensurePolished();
    // A QLabel cuts off text wider than itself, so the message has to fit in the font really used.
    // That font is known only after the style sheet has been applied, hence ensurePolished()
    // first.
    QVERIFY2(messageLabel->fontMetrics().horizontalAdvance(message) <= messageGeometry.width(),
             qPrintable(QString::number(messageLabel->fontMetrics().horizontalAdvance(message))));

    ClickLabel *ok = labelWithText(prompt, QStringLiteral("确定"));
    ClickLabel *cancel = labelWithText(prompt, QStringLiteral("取消"));
    QVERIFY(ok && cancel);
    // The pair is centred: 120 px are free on the left, 400 - (208 + 72) = 120 on the right, and
    // 208 - (120 + 72) = 16 between the two.
    QCOMPARE(ok->geometry(), QRect(120, 108, 72, 28));
    QCOMPARE(cancel->geometry(), QRect(208, 108, 72, 28));
    QCOMPARE(ok->alignment(), Qt::AlignCenter);
    QVERIFY(ok->styleSheet().startsWith(QStringLiteral("QLabel{background-color:#2277FF;")));

    // The background label lies over the base's title bar and close button.
    QLabel *background = nullptr;
    for (QLabel *label : prompt->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->styleSheet().contains(QStringLiteral("update_bg.png")))
            background = label;
    }
    QVERIFY(background);
    QCOMPARE(background->geometry(), QRect(0, 0, 400, 192));
    const QObjectList children = prompt->children();
    // Siblings are stacked in the order of the child list, later ones on top, so a higher index
    // means that the background covers the title bar.
    QVERIFY(children.indexOf(background) > children.indexOf(prompt->findChild<QWidget *>(
                                               QStringLiteral("titleWidget"))));
    // The prompt was never shown or closed, so WA_DeleteOnClose has not freed it. If a check above
    // returns early, parent deletes it instead.
    delete prompt;
}

void TestPrompts::execResult_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");

    // The mouse button must not matter: confirm gives 1 and cancel gives 0 with the left button as
    // well as with another one.
    for (const char *kind : {"quit", "update", "lesson"}) {
        QTest::addRow("%s confirm left", kind) << kind << QStringLiteral("确定") << int(Qt::LeftButton) << 1;
        QTest::addRow("%s confirm right", kind) << kind << QStringLiteral("确定") << int(Qt::RightButton) << 1;
        QTest::addRow("%s cancel left", kind) << kind << QStringLiteral("取消") << int(Qt::LeftButton) << 0;
        QTest::addRow("%s cancel middle", kind) << kind << QStringLiteral("取消") << int(Qt::MiddleButton) << 0;
    }
}

void TestPrompts::execResult()
{
    QFETCH(QString, kind);
    QFETCH(QString, label);
    QFETCH(int, button);
    QFETCH(int, result);

    QWidget parent;
    parent.show();
    QPointer<CustomDialogBase> prompt = makePrompt(kind, &parent);
    bool clicked = false;
    QTimer::singleShot(0, prompt, [&] {
        // A click label other than the two is ignored and leaves the prompt open.
        auto *stranger = new ClickLabel(prompt);
        // The string form of connect looks the slot up by name in the object's real class,
        // although prompt is only known as a CustomDialogBase here. It returns false if either
        // name is not found.
        QVERIFY(QObject::connect(stranger, SIGNAL(clickLabel(ClickLabel*)), prompt,
                                 SLOT(onClickLabel(ClickLabel*))));
        sendMouse(stranger, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton, Qt::NoButton);
        QVERIFY(prompt->isVisible());
        ClickLabel *target = labelWithText(prompt, label);
        QVERIFY(target);
        // The release alone is sent, without a press, and has to be enough to answer the prompt.
        sendMouse(target, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::MouseButton(button),
                  Qt::NoButton);
        clicked = true;
    });
    // Whatever happens, the test must not hang in exec().
    QTimer::singleShot(10000, prompt, [&] { prompt->done(-1); });
    QCOMPARE(prompt->exec(), result);
    QVERIFY(clicked);
    // The caller keeps no pointer: the prompt goes by itself.
    QTRY_VERIFY(prompt.isNull());
}

void TestPrompts::dragByTitleAndEscape()
{
    QWidget parent;
    QPointer<CustomDialogBase> prompt = new QuitWidget(&parent);
    prompt->move(300, 200);
    prompt->show();
    QVERIFY(QTest::qWaitForWindowExposed(prompt));
    QLabel *title = plainLabelWithText(prompt, QStringLiteral("退出客户端"));
    QVERIFY(title);

    // Presses on a plain label reach the dialog, which drags itself.
    sendMouse(title, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    // The move is 25 - 5 = 20 across and 15 - 5 = 10 down, which takes the prompt from (300, 200)
    // to (320, 210). The label's own offset is in both positions and cancels out.
    sendMouse(title, QEvent::MouseMove, QPoint(25, 15), Qt::NoButton, Qt::LeftButton);
    sendMouse(title, QEvent::MouseButtonRelease, QPoint(25, 15), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(prompt->pos(), QPoint(320, 210));

    // Escape is the cancel button.
    QTest::keyClick(prompt, Qt::Key_Escape);
    // Closing only schedules the deletion for the event loop, so the prompt still exists here and
    // its result can be read. QTRY_VERIFY then runs the loop and the pointer becomes null.
    QVERIFY(!prompt.isNull() && !prompt->isVisible());
    QCOMPARE(prompt->result(), int(QDialog::Rejected));
    QTRY_VERIFY(prompt.isNull());
}

static QStringList keyNames(std::initializer_list<const char *> keys)
{
    QStringList names;
    for (const char *key : keys)
        names << QLatin1String(key);
    return names;
}

// Keys as a student types them, one string each: "Return", "Enter" (the
// keypad's), "Escape", "Tab", "Backtab", "Left", "Right", "Space", "x";
// "Space+" and "Space-" press and release it apart.
void TestPrompts::keys_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("result"); // -1: still open after the keys

    for (const char *kind : {"quit", "lesson"}) {
        auto row = [kind](const char *name, std::initializer_list<const char *> keys, int result) {
            QTest::addRow("%s: %s", kind, name) << kind << keyNames(keys) << result;
        };
        row("Return confirms", {"Return"}, 1);
        row("keypad Enter confirms", {"Enter"}, 1);
        row("Escape cancels", {"Escape"}, 0);
        row("Space presses the first button", {"Space"}, 1);
        row("Tab, Space presses cancel", {"Tab", "Space"}, 0);
        row("Tab, Return goes to the focused button", {"Tab", "Return"}, 0);
        row("Tab twice comes back", {"Tab", "Tab", "Return"}, 1);
        row("Backtab goes round too", {"Backtab", "Space"}, 0);
        row("arrows move the focus", {"Right", "Return"}, 0);
        row("arrows come back", {"Left", "Left", "Space"}, 1);
        row("other keys do nothing", {"x", "Right", "x"}, -1);
        // A Space that went down on one button and up on the other is no click.
        row("Space moved away is no click", {"Space+", "Tab", "Space-"}, -1);
    }
    // Quitting during a lesson ends it: cancel has the focus and is what
    // Enter presses.
    auto inLesson = [](const char *name, std::initializer_list<const char *> keys, int result) {
        QTest::addRow("quit in a lesson: %s", name) << QStringLiteral("quit in a lesson") << keyNames(keys) << result;
    };
    inLesson("Return cancels", {"Return"}, 0);
    inLesson("Space presses cancel", {"Space"}, 0);
    inLesson("Tab, Return confirms", {"Tab", "Return"}, 1);
    inLesson("arrow, Space confirms", {"Left", "Space"}, 1);
    // The About prompt: one answer ("关闭", focused first) and a copy button
    // that leaves it open.
    auto about = [](const char *name, std::initializer_list<const char *> keys, int result) {
        QTest::addRow("about: %s", name) << QStringLiteral("about") << keyNames(keys) << result;
    };
    about("Return closes", {"Return"}, 1);
    about("Escape closes", {"Escape"}, 0);
    about("Space closes", {"Space"}, 1);
    about("Tab, Return copies and stays", {"Tab", "Return"}, -1);
    about("arrow, Space copies and stays", {"Left", "Space"}, -1);
    about("copy, then Tab, Return closes", {"Tab", "Space", "Tab", "Return"}, 1);
}

void TestPrompts::keys()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, keys);
    QFETCH(int, result);

    QWidget parent;
    parent.show();
    // Emptied for each row, or text copied in an earlier one would still be there for the check at
    // the end.
    QGuiApplication::clipboard()->clear();
    QPointer<CustomDialogBase> prompt = makePrompt(kind, &parent);
    bool typed = false;
    QTimer::singleShot(0, prompt, [&] {
        // Keys sent to the window go to its focus widget, so the prompt has to be active before
        // the first one.
        QVERIFY(QTest::qWaitForWindowActive(prompt));
        // Through the window, as the window system delivers them: to the
        // focus widget first.
        QWindow *window = prompt->windowHandle();
        for (const QString &key : keys) {
            if (key == QLatin1String("Space+"))
                QTest::keyPress(window, Qt::Key_Space);
            else if (key == QLatin1String("Space-"))
                QTest::keyRelease(window, Qt::Key_Space);
            else if (key == QLatin1String("x"))
                QTest::keyClick(window, Qt::Key_X);
            else if (key == QLatin1String("Space"))
                QTest::keyClick(window, Qt::Key_Space);
            else if (key == QLatin1String("Backtab"))
                QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
            else {
                // The remaining names, such as "Return" or "Left", are parsed by QKeySequence. A
                // name that yields no key gives 0 and fails the check below instead of sending a
                // wrong key.
                const int code = QKeySequence::fromString(key).count() ? QKeySequence::fromString(key)[0] : 0;
                QVERIFY2(code, qPrintable(key));
                QTest::keyClick(window, Qt::Key(code));
            }
        }
        typed = true;
        // For rows that expect no answer the prompt must still be open. It is then closed with -1,
        // which makes exec() return the expected value.
        if (result < 0 && prompt) {
            QVERIFY(prompt->isVisible());
            prompt->done(-1);
        }
    });
    // Ends with -2 because -1 is a valid expectation here: a prompt that hangs must not pass as
    // one that stayed open.
    QTimer::singleShot(10000, prompt, [&] { prompt->done(-2); });
    QCOMPARE(prompt->exec(), result);
    QVERIFY(typed);
    QTRY_VERIFY(prompt.isNull());
    // Rows are told apart by their tags: those that use the copy button contain "copy" or
    // "copies", and no other tag may contain "cop". The expected text is the entry given in
    // makePrompt, as name, full-width colon, value and line end.
    const bool copies = QByteArray(QTest::currentDataTag()).contains("cop");
    QCOMPARE(QGuiApplication::clipboard()->text(), copies ? QStringLiteral("版本：1.0.3\n") : QString());
}

void TestPrompts::focusIsDrawn()
{
    QWidget parent;
    QPointer<CustomDialogBase> prompt = new QuitWidget(&parent);
    prompt->show();
    QVERIFY(QTest::qWaitForWindowActive(prompt));
    ClickLabel *ok = labelWithText(prompt, QStringLiteral("确定"));
    ClickLabel *cancel = labelWithText(prompt, QStringLiteral("取消"));
    QVERIFY(ok && cancel);
    QCOMPARE(QApplication::focusWidget(), ok);

    // The ring lies 3 px inside the border, on the button's blue face.
    auto ringPixel = [](QWidget *button) {
        // Grabs only the button and reads column 3 at half height, row 14 of its 28.
        return QColor(button->grab().toImage().pixel(3, button->height() / 2));
    };
    const QColor focused = ringPixel(ok);
    const QColor unfocused = ringPixel(cancel);
    QCOMPARE(focused, QColor(Qt::white));
    // A loose test for the blue face: #2277FF has red 34 and blue 255, whereas the white ring has
    // 255 in both.
    QVERIFY2(unfocused.blue() > 200 && unfocused.red() < 100, qPrintable(unfocused.name()));

    QTest::keyClick(prompt->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), cancel);
    // Comparing with the colours taken before Tab shows that the ring has moved: cancel gained it
    // and confirm lost it.
    QCOMPARE(ringPixel(cancel), focused);
    QCOMPARE(ringPixel(ok), unfocused);
    prompt->reject();
    QTRY_VERIFY(prompt.isNull());
}

void TestPrompts::screenReaderSeesButtons()
{
    QWidget parent;
    parent.show();
    QPointer<CustomDialogBase> prompt = new QuitWidget(&parent);
    QTimer::singleShot(0, prompt, [&] {
        QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(prompt);
        QVERIFY(dialog);
        // The name comes from the window title and the description from the message, so a screen
        // reader can announce the question when the prompt opens.
        QCOMPARE(dialog->text(QAccessible::Name), QStringLiteral("退出客户端"));
        QCOMPARE(dialog->text(QAccessible::Description), QStringLiteral("确认退出客户端吗？"));

        for (const QString &text : {QStringLiteral("取消"), QStringLiteral("确定")}) {
            ClickLabel *label = labelWithText(prompt, text);
            QVERIFY(label);
            // Qt keeps the interface in its own cache and owns it, so the test does not delete it.
            QAccessibleInterface *button = QAccessible::queryAccessibleInterface(label);
            QVERIFY(button);
            QCOMPARE(button->role(), QAccessible::Button);
            QCOMPARE(button->text(QAccessible::Name), text);
            QVERIFY(button->state().focusable);
            QAccessibleActionInterface *actions = button->actionInterface();
            QVERIFY(actions);
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        // The screen reader's press is the button's click.
        ClickLabel *ok = labelWithText(prompt, QStringLiteral("确定"));
        // Pressing confirm through the accessibility interface has to close the prompt with 1,
        // which exec() returns below. If a check above failed, the lambda has already returned and
        // the 10 s timer gives -2.
        QAccessible::queryAccessibleInterface(ok)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
    });
    QTimer::singleShot(10000, prompt, [&] { prompt->done(-2); });
    QCOMPARE(prompt->exec(), 1);
    QTRY_VERIFY(prompt.isNull());

    // A disabled label takes no press, as it takes no click.
    ClickLabel label;
    label.setEnabled(false);
    int clicks = 0;
    connect(&label, &ClickLabel::clickLabel, [&] { ++clicks; });
    QAccessible::queryAccessibleInterface(&label)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    label.setEnabled(true);
    QAccessible::queryAccessibleInterface(&label)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // Two presses were sent, one while the label was disabled and one after enabling it; only the
    // second may emit clickLabel.
    QCOMPARE(clicks, 1);
}

QTEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
