/*
 * Checks the dialog base class by feeding ActivationBurst::count made-up times, by inspecting a
 * rendered dialog and its child widgets, and by sending it key, mouse and native window events.
 * The native cases go through ProbeDialog, which passes fabricated Windows and X11 events to
 * nativeEvent and counts the resulting dialogPrompt calls; a shake that follows is visible as a
 * QPropertyAnimation child. Dialogs share one burst counter, so a pause separates the cases, while
 * the events inside a burst have to follow each other faster than that pause.
 */
#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QtTest>

#include <cstdint>
#include <cstring>

#include "activationburst.h"
#include "customdialogbase.h"
#include "mouse.h"
#include "pixmapbutton.h"

namespace {

// What the Windows build receives for WM_NCACTIVATE: handle, message, wParam, lParam.
struct FakeWindowsMessage
{
    // nativeEvent gets only a void pointer, so the order and types of the first four members have
    // to match the Windows MSG structure. The time and position after them stay zero in these
    // tests.
    void *window = nullptr;
    unsigned int message = 0x0086;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    unsigned long time = 0;
    long x = 0;
    long y = 0;
};

// A 32-byte X11 focus event as it comes off the wire.
QByteArray xcbFocusEvent(std::uint8_t type, std::uint32_t window, std::uint8_t mode)
{
    // Bytes not set below stay zero, among them the sequence number in bytes 2 and 3. The window
    // id goes into bytes 4 to 7 in host byte order, as xcb hands it over.
    QByteArray bytes(32, '\0');
    bytes[0] = char(type);
    bytes[1] = 3; // NotifyNonlinear
    std::memcpy(bytes.data() + 4, &window, sizeof window);
    bytes[8] = char(mode);
    return bytes;
}

// Opens the protected nativeEvent to the tests and counts calls of dialogPrompt. The override
// still runs the base version, so a counted prompt can also start a real shake: prompts tells how
// often a burst asked, shakes() how many animations exist.
class ProbeDialog : public CustomDialogBase
{
public:
    using CustomDialogBase::CustomDialogBase;

    bool sendNative(const QByteArray &type, void *message, long *result)
    {
        return nativeEvent(type, message, result);
    }
    // The return value says whether the dialog took the message; the answer meant for Windows goes
    // into result, or into a local when the caller passes none. The message can live on the stack
    // because nativeEvent is called directly and is done with it on return.
    bool sendWindows(std::uintptr_t wParam, std::intptr_t lParam, long *result = nullptr)
    {
        FakeWindowsMessage msg;
        msg.wParam = wParam;
        msg.lParam = lParam;
        long ignored = 0;
        return nativeEvent("windows_generic_MSG", &msg, result ? result : &ignored);
    }
    // The event must come back unhandled, since Qt itself needs focus events to track the active
    // window. A failing QVERIFY returns from this helper only: the test is marked as failed but
    // its function runs on.
    void sendFocus(std::uint8_t type, std::uint32_t window, std::uint8_t mode = 0)
    {
        QByteArray event = xcbFocusEvent(type, window, mode);
        long result = 0;
        QVERIFY(!nativeEvent("xcb_generic_event_t", event.data(), &result));
    }
    // Gives 1 while a shake runs and 0 again once the finished animation has been removed.
    int shakes() const { return findChildren<QPropertyAnimation *>().size(); }

    int prompts = 0;

protected:
    void dialogPrompt() override
    {
        ++prompts;
        CustomDialogBase::dialogPrompt();
    }
};

// fromRgba keeps the alpha channel, which QColor's QRgb constructor ignores, so comparing with an
// opaque colour also fails on a translucent pixel.
QColor pixelAt(const QImage &image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

} // namespace

class TestCustomDialogBase : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and, in data-driven ones, before each row.
    void init();

    void burstRule_data();
    void burstRule();
    void painting();
    void formAndTitle();
    void escapeSwallowedEnterPassed();
    void dragWithAnyButton();
    void closeButtonRejects();
    void windowsBurstShakesModalDialog();
    void shakeJittersAndReturns();
    void x11FocusBurstShakesModalDialog();
    void neverShakesWhenNotModal();
};

void TestCustomDialogBase::init()
{
    // The burst counter is shared by every dialog: let each case start a new burst.
    QTest::qWait(int(ActivationBurst::pauseMs) + 20);
}

void TestCustomDialogBase::burstRule_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<int>>("shakeAt"); // indices of the events that ask for a shake

    // The fourth event of a burst asks for the shake: 0, 100, 200 and 299 count as 1 to 4, so
    // index 3 is reported.
    QTest::newRow("four within 300 ms") << QList<qint64>{0, 100, 200, 299} << QList<int>{3};
    QTest::newRow("three only") << QList<qint64>{0, 100, 200} << QList<int>{};
    // The gap from 200 to 500 is exactly 300, so the event at 500 counts as 1 again and the one at
    // 800, index 6, as 4.
    QTest::newRow("pause of 300 ms restarts at 1")
        << QList<qint64>{0, 100, 200, 500, 600, 700, 800} << QList<int>{6};
    // Only the gap to the previous event matters, not the length of the burst: this one lasts 897
    // ms, yet no gap reaches 300.
    QTest::newRow("gaps of 299 ms keep counting") << QList<qint64>{0, 299, 598, 897} << QList<int>{3};
    QTest::newRow("gaps of 300 ms never shake") << QList<qint64>{0, 300, 600, 900} << QList<int>{};
    QList<qint64> unbroken;
    for (int i = 0; i < 20; ++i)
        unbroken << i * 10;
    // Index 14 is the fifteenth event. After it the count starts over, so indices 15 to 18 count
    // as 1 to 4 and index 18 asks again; the counts from 5 to 15 ask for nothing.
    QTest::newRow("unbroken burst wraps at 15") << unbroken << QList<int>{3, 18};
}

void TestCustomDialogBase::burstRule()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QList<int>, shakeAt);

    // Starting 300 ms before time 0 puts a full pause ahead of the first event, so it opens a
    // burst. count() updates last and count through its arguments, which carry the state from one
    // call to the next.
    qint64 last = -300;
    int count = 0;
    QList<int> shakes;
    for (int i = 0; i < times.size(); ++i) {
        if (ActivationBurst::count(times.at(i), last, count))
            shakes << i;
        // The time is stored whether or not the event asks for a shake, because the next gap is
        // measured from it.
        QCOMPARE(last, times.at(i));
    }
    QCOMPARE(shakes, shakeAt);
}

void TestCustomDialogBase::painting()
{
    CustomDialogBase dialog(nullptr);
    QCOMPARE(dialog.size(), QSize(680, 430));
    const QImage image = dialog.grab().toImage();
    QCOMPARE(image.size(), QSize(680, 430));

    const QColor border(QStringLiteral("#CCCCCC"));
    const QColor strip(QStringLiteral("#FA4747"));
    // Border of the body rectangle (10, 10, 660, 410), below the strip.
    QCOMPARE(pixelAt(image, 10, 200), border);
    // QPainter draws the outline of a rectangle at x + width and y + height, so the right border
    // is column 10 + 660 = 670 and the bottom one row 10 + 410 = 420.
    QCOMPARE(pixelAt(image, 670, 200), border);
    QCOMPARE(pixelAt(image, 340, 420), border);
    // White inside.
    QCOMPARE(pixelAt(image, 11, 12), QColor(Qt::white));
    QCOMPARE(pixelAt(image, 669, 419), QColor(Qt::white));
    QCOMPARE(pixelAt(image, 340, 215), QColor(Qt::white));
    // The strip: rows 10 and 11, columns 10 to 670.
    for (int y : {10, 11}) {
        QCOMPARE(pixelAt(image, 10, y), strip);
        QCOMPARE(pixelAt(image, 340, y), strip);
        QCOMPARE(pixelAt(image, 670, y), strip);
        QVERIFY(pixelAt(image, 671, y) != strip);
    }
    QCOMPARE(pixelAt(image, 340, 12), QColor(Qt::white));
    // The shadow fades outward and ends transparent.
    QCOMPARE(qAlpha(image.pixel(9, 200)), 20);
    QCOMPARE(qAlpha(image.pixel(8, 200)), 15);
    QCOMPARE(qAlpha(image.pixel(2, 200)), 1);
    QCOMPARE(qAlpha(image.pixel(1, 200)), 0);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(679, 429)), 0);
}

void TestCustomDialogBase::formAndTitle()
{
    CustomDialogBase dialog(nullptr);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog.objectName(), QStringLiteral("CustomDialogBase"));
    auto *title = dialog.findChild<QLabel *>(QStringLiteral("title"));
    QVERIFY(title);
    QCOMPARE(title->text(), QString());
    QCOMPARE(title->styleSheet(), QStringLiteral("color: #000000;"));
    auto *close = dialog.findChild<PixmapButton *>(QStringLiteral("closeBtn"));
    QVERIFY(close);
    QCOMPARE(close->focusPolicy(), Qt::NoFocus);

    dialog.setTitle(QStringLiteral("升级"), QStringLiteral("color: #112233;"));
    QCOMPARE(title->text(), QStringLiteral("升级"));
    title->ensurePolished(); // the style sheet settles the font at polish time
    // The style sheet passed in sets only a colour, so the 13 px size has to hold alongside it.
    QCOMPARE(title->font().pixelSize(), 13);
    QCOMPARE(title->styleSheet(), QStringLiteral("color: #112233;"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("升级"));
}

void TestCustomDialogBase::escapeSwallowedEnterPassed()
{
    CustomDialogBase dialog(nullptr);
    auto *ok = new QPushButton(QStringLiteral("ok"), &dialog);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    // Rejected is 0, which is also a new dialog's result, so it is the visibility check above that
    // shows Escape did not close the dialog.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // QDialog turns Return into a click on the default button, so the dialog closes only if the
    // key gets through to QDialog.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestCustomDialogBase::dragWithAnyButton()
{
    CustomDialogBase dialog(nullptr);
    dialog.move(200, 150);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Read back after showing, because a window manager may place the window elsewhere than asked.
    const QPoint start = dialog.pos();

    sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton, Qt::RightButton);
    sendMouse(&dialog, QEvent::MouseMove, QPoint(80, 70), Qt::NoButton, Qt::RightButton);
    QCOMPARE(dialog.pos(), start + QPoint(30, 20));
    // The press position stays the anchor: the next move is relative to the new place.
    sendMouse(&dialog, QEvent::MouseMove, QPoint(40, 50), Qt::NoButton, Qt::RightButton);
    // Event positions are relative to the window, which has moved along: 40 - 50 is -10 across and
    // 50 - 50 is 0 down, so the offset goes from (30, 20) to (20, 20).
    QCOMPARE(dialog.pos(), start + QPoint(20, 20));
    sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(40, 50), Qt::RightButton, Qt::NoButton);

    // No button held: movements do not move it.
    sendMouse(&dialog, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
    QCOMPARE(dialog.pos(), start + QPoint(20, 20));
}

void TestCustomDialogBase::closeButtonRejects()
{
    CustomDialogBase dialog(nullptr);
    QPixmap sheet(96, 24);
    sheet.fill(Qt::gray);
    dialog.setCloseButtonPixmap(sheet);
    auto *close = dialog.findChild<PixmapButton *>(QStringLiteral("closeBtn"));
    // The button takes the sheet's full height and a quarter of its width: 96 / 4 = 24.
    QCOMPARE(close->size(), QSize(24, 24));

    // Set first so that the final Rejected can only come from the click, not from the initial 0.
    dialog.setResult(QDialog::Accepted);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestCustomDialogBase::windowsBurstShakesModalDialog()
{
    ProbeDialog dialog(nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    long result = 0;
    QVERIFY(dialog.sendWindows(0, 0, &result));
    QCOMPARE(result, 1L); // a deactivation is answered with 1
    result = 0;
    QVERIFY(dialog.sendWindows(1, 0, &result));
    QCOMPARE(result, 0L);
    // lParam other than 0 or 1: not ours, and not counted.
    QVERIFY(!dialog.sendWindows(1, 2));
    QCOMPARE(dialog.prompts, 0);
    QVERIFY(dialog.sendWindows(0, 1));
    QCOMPARE(dialog.prompts, 0);
    QVERIFY(dialog.sendWindows(1, 1));
    // Counted were (0, 0), (1, 0), (0, 1) and now (1, 1). Had the message with lParam 2 counted,
    // the prompt would have come one message earlier.
    QCOMPARE(dialog.prompts, 1);
    QCOMPARE(dialog.shakes(), 1);

    // Other messages take the default path.
    FakeWindowsMessage other;
    other.message = 0x0006; // WM_ACTIVATE
    long ignored = 0;
    QVERIFY(!dialog.sendNative("windows_generic_MSG", &other, &ignored));

    // A new burst while the shake still runs asks again but starts nothing.
    QTest::qWait(int(ActivationBurst::pauseMs) + 20);
    for (int i = 0; i < 4; ++i)
        dialog.sendWindows(i % 2, 0);
    // The shake lasts 500 ms, longer than the pause just waited, so the first animation still
    // exists: dialogPrompt runs a second time but adds no other.
    QCOMPARE(dialog.prompts, 2);
    QCOMPARE(dialog.shakes(), 1);

    // Once it has finished, the next burst shakes again.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.shakes(), 0, 5000);
    QTest::qWait(int(ActivationBurst::pauseMs) + 20);
    for (int i = 0; i < 4; ++i)
        dialog.sendWindows(i % 2, 0);
    QCOMPARE(dialog.prompts, 3);
    QCOMPARE(dialog.shakes(), 1);
}

void TestCustomDialogBase::shakeJittersAndReturns()
{
    ProbeDialog dialog(nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.move(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect home = dialog.geometry();

    for (int i = 0; i < 4; ++i)
        dialog.sendWindows(i % 2, 0);
    auto *animation = dialog.findChild<QPropertyAnimation *>();
    QVERIFY(animation);
    QCOMPARE(animation->propertyName(), QByteArray("geometry"));
    QCOMPARE(animation->duration(), 500);
    // The key values are offsets from the geometry before the shake, not from the previous step,
    // so the jumps do not add up. The last one is that geometry itself, which puts the window back
    // in place.
    QCOMPARE(animation->keyValueAt(0.0).toRect(), home.translated(-3, -3));
    QCOMPARE(animation->keyValueAt(0.1).toRect(), home.translated(6, 6));
    QCOMPARE(animation->keyValueAt(0.2).toRect(), home.translated(-6, -6));
    QCOMPARE(animation->keyValueAt(0.9).toRect(), home.translated(6, 6));
    QCOMPARE(animation->keyValueAt(1.0).toRect(), home);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.shakes(), 0, 5000);
    QCOMPARE(dialog.geometry(), home);
}

void TestCustomDialogBase::x11FocusBurstShakesModalDialog()
{
    ProbeDialog dialog(nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto window = std::uint32_t(dialog.winId());

    // Focus changes caused by keyboard grabs and events of other windows do not count.
    for (int i = 0; i < 4; ++i)
        dialog.sendFocus(i % 2 ? 9 : 10, window, 1);
    // A burst needs four events, so either of these loops would be enough to ask if its events
    // were counted.
    for (int i = 0; i < 4; ++i)
        dialog.sendFocus(i % 2 ? 9 : 10, window + 1);
    QCOMPARE(dialog.prompts, 0);

    // Out, in, out, in: two quick clicks' worth.
    dialog.sendFocus(10, window);
    dialog.sendFocus(9, window);
    dialog.sendFocus(10, window);
    QCOMPARE(dialog.prompts, 0);
    dialog.sendFocus(9, window);
    QCOMPARE(dialog.prompts, 1);
    QCOMPARE(dialog.shakes(), 1);
}

void TestCustomDialogBase::neverShakesWhenNotModal()
{
    ProbeDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto window = std::uint32_t(dialog.winId());
    for (int i = 0; i < 8; ++i) {
        // Without modality the message is left to the default path. Eight rounds of both event
        // kinds go well past the four that make a modal dialog ask.
        QVERIFY(!dialog.sendWindows(i % 2, 0));
        dialog.sendFocus(i % 2 ? 9 : 10, window);
    }
    QCOMPARE(dialog.prompts, 0);
    QCOMPARE(dialog.shakes(), 0);
}

QTEST_MAIN(TestCustomDialogBase)
#include "tst_customdialogbase.moc"
