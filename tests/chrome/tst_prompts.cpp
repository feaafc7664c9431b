#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include "clicklabel.h"
#include "macupdatewidget.h"
#include "mouse.h"
#include "quitwidget.h"

namespace {

CustomDialogBase *makePrompt(const QString &kind, QWidget *parent)
{
    if (kind == QLatin1String("quit"))
        return new QuitWidget(parent);
    return new MacUpdateWidget(parent);
}

ClickLabel *labelWithText(QWidget *dialog, const QString &text)
{
    for (ClickLabel *label : dialog->findChildren<ClickLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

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
    QCOMPARE(QString::fromLatin1(prompt->metaObject()->className()), className);
    QCOMPARE(prompt->objectName(), objectName);
    QCOMPARE(prompt->size(), QSize(400, 192));
    QCOMPARE(prompt->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(prompt->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QVERIFY(prompt->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(prompt->testAttribute(Qt::WA_DeleteOnClose));

    QLabel *titleLabel = plainLabelWithText(prompt, title);
    QVERIFY(titleLabel);
    QCOMPARE(titleLabel->geometry(), QRect(44, 16, 112, 24));
    QLabel *messageLabel = plainLabelWithText(prompt, message);
    QVERIFY(messageLabel);
    QCOMPARE(messageLabel->geometry(), messageGeometry);

    ClickLabel *ok = labelWithText(prompt, QStringLiteral("确定"));
    ClickLabel *cancel = labelWithText(prompt, QStringLiteral("取消"));
    QVERIFY(ok && cancel);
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
    QVERIFY(children.indexOf(background) > children.indexOf(prompt->findChild<QWidget *>(
                                               QStringLiteral("titleWidget"))));
    delete prompt;
}

void TestPrompts::execResult_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");

    for (const char *kind : {"quit", "update"}) {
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
        QVERIFY(QObject::connect(stranger, SIGNAL(clickLabel(ClickLabel*)), prompt,
                                 SLOT(onClickLabel(ClickLabel*))));
        sendMouse(stranger, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton, Qt::NoButton);
        QVERIFY(prompt->isVisible());
        ClickLabel *target = labelWithText(prompt, label);
        QVERIFY(target);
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
    sendMouse(title, QEvent::MouseMove, QPoint(25, 15), Qt::NoButton, Qt::LeftButton);
    sendMouse(title, QEvent::MouseButtonRelease, QPoint(25, 15), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(prompt->pos(), QPoint(320, 210));

    QTest::keyClick(prompt, Qt::Key_Escape);
    QVERIFY(prompt->isVisible());
    prompt->reject();
    QTRY_VERIFY(prompt.isNull());
}

QTEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
