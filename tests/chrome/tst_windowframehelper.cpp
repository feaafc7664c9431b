/*
 * Drives WindowFrameHelper with made-up mouse, hover and leave events and compares the window's
 * geometry, cursor and flags afterwards. init() builds a fresh helper and a frameless window at
 * (100, 100), 200 wide and 150 high, and cleanup() takes both down, so the numbers in the cases
 * start from that frame. Events are sent straight to the widget, so the real pointer plays no
 * part. A drag is press(), then dragTo() as often as needed, then release(). The edge arithmetic
 * is also tested without a window, directly on FrameEdgeHit.
 */
#include <QApplication>
#include <QHoverEvent>
#include <QRubberBand>
#include <QScopeGuard>
#include <QtTest>

#include "mouse.h"
#include "windowframehelper.h"
#include "windowframehelper_p.h"

namespace {

// The helper works in global coordinates, so the cases give those.
void sendGlobal(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                Qt::MouseButtons buttons)
{
    // Mapped at the moment of sending: once a drag has moved the window, the same global point has
    // another local position.
    sendMouse(widget, type, widget->mapFromGlobal(global), button, buttons);
}

void press(QWidget *widget, const QPoint &global)
{
    sendGlobal(widget, QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
}

void dragTo(QWidget *widget, const QPoint &global)
{
    // A move has no button of its own. The held left button in the state is what tells a drag from
    // plain pointer movement.
    sendGlobal(widget, QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton);
}

void release(QWidget *widget, const QPoint &global)
{
    // The state is the one after the event, so the released button is no longer among the held
    // ones.
    sendGlobal(widget, QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);
}

void hover(QWidget *widget, const QPoint &global)
{
    QHoverEvent event(QEvent::HoverMove, widget->mapFromGlobal(global), QPoint());
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Finds the bands that are windows of their own, shown or hidden. Inside the test class the slot
// of the same name hides this function, so it is called there as ::rubberBands().
QList<QRubberBand *> rubberBands()
{
    QList<QRubberBand *> bands;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *band = qobject_cast<QRubberBand *>(widget))
            bands.append(band);
    }
    return bands;
}

} // namespace

// QtTest runs init() and cleanup() around each case and each data row, so no row sees a window
// that another row has moved.
class TestWindowFrameHelper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void edgeHits_data();
    void edgeHits();
    void marginIsClassWide();
    void hoverCursor_data();
    void hoverCursor();
    void cornerResizeFollowsPointer();
    void edgeDragMovesWhenNotResizable();
    void minimumWidthKeepsPreviousExtent();
    void maximisedShowsNoResizeCursor();
    void leaveUnsetsCursorOnlyWhenIdle();
    void attachAndDetachRestoreWindow();
    void otherButtonsAndEventsPassThrough();
    void rubberBands();

private:
    WindowFrameHelper *m_helper = nullptr;
    QWidget *m_window = nullptr;
};

void TestWindowFrameHelper::init()
{
    m_helper = new WindowFrameHelper(nullptr);
    // The margin is shared by all helpers, so it is set here again and does not depend on what an
    // earlier case left behind.
    m_helper->setResizeMargin(3);
    m_window = new QWidget;
    // Attached before its native window exists, so that it is created frameless.
    m_helper->attachWidget(m_window);
    m_window->setGeometry(100, 100, 200, 150);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Without a frame, frameGeometry() and geometry() agree. The cases rely on this when they
    // press at frame positions and then compare geometry().
    QCOMPARE(m_window->frameGeometry(), QRect(100, 100, 200, 150));
}

void TestWindowFrameHelper::cleanup()
{
    // Detached while both objects are still alive. Neither has a parent, so the two deletes below
    // are what frees them.
    m_helper->detachWidget(m_window);
    delete m_window;
    delete m_helper;
}

// The points on the left and right edges use y = 170 and those on the top and bottom edges x =
// 200, far from the other bands, so that one side alone can be hit.
void TestWindowFrameHelper::edgeHits_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("any");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("top");
    QTest::addColumn<bool>("bottom");

    // Frame (100, 100, 200, 150), margin 3: each band is inclusive at both ends.
    QTest::newRow("left outer bound") << QPoint(100, 170) << true << true << false << false << false;
    QTest::newRow("left inner bound") << QPoint(103, 170) << true << true << false << false << false;
    QTest::newRow("left one past") << QPoint(104, 170) << false << false << false << false << false;
    // The right side is counted from x + width = 300, not from QRect::right(), which is 299. With
    // margin 3 the band is therefore 297 to 300.
    QTest::newRow("right inner bound") << QPoint(297, 170) << true << false << true << false << false;
    QTest::newRow("right outer bound") << QPoint(300, 170) << true << false << true << false << false;
    QTest::newRow("right one short") << QPoint(296, 170) << false << false << false << false << false;
    QTest::newRow("beyond right") << QPoint(301, 170) << false << false << false << false << false;
    QTest::newRow("top inner bound") << QPoint(200, 103) << true << false << false << true << false;
    // Likewise y + height = 250, so the bottom band is 247 to 250 and 246 in the next row falls
    // just short.
    QTest::newRow("bottom outer bound") << QPoint(200, 250) << true << false << false << false << true;
    QTest::newRow("bottom one short") << QPoint(200, 246) << false << false << false << false << false;
    QTest::newRow("top-left corner") << QPoint(102, 101) << true << true << false << true << false;
    // 299 lies in the right band 297 to 300 and 248 in the bottom band 247 to 250, so both sides
    // are hit at once.
    QTest::newRow("bottom-right corner") << QPoint(299, 248) << true << false << true << false << true;
}

void TestWindowFrameHelper::edgeHits()
{
    QFETCH(QPoint, point);
    QFETCH(bool, any);
    QFETCH(bool, left);
    QFETCH(bool, right);
    QFETCH(bool, top);
    QFETCH(bool, bottom);

    FrameEdgeHit hit;
    hit.compute(point, QRect(100, 100, 200, 150));
    QCOMPARE(hit.any, any);
    QCOMPARE(hit.left, left);
    QCOMPARE(hit.right, right);
    QCOMPARE(hit.top, top);
    QCOMPARE(hit.bottom, bottom);
    // The corners have no columns of their own: a corner is hit exactly when both of its sides
    // are.
    QCOMPARE(hit.topLeft, top && left);
    QCOMPARE(hit.topRight, top && right);
    QCOMPARE(hit.bottomLeft, bottom && left);
    QCOMPARE(hit.bottomRight, bottom && right);

    hit.reset();
    QVERIFY(!hit.any && !hit.left && !hit.right && !hit.top && !hit.bottom);
}

// A second helper sets the margin and the first one reads it back, then the other way round.
void TestWindowFrameHelper::marginIsClassWide()
{
    WindowFrameHelper other(nullptr);
    other.setResizeMargin(7);
    QCOMPARE(m_helper->resizeMargin(), 7);
    // A negative margin is ignored, so the 7 set before stays.
    m_helper->setResizeMargin(-1);
    QCOMPARE(other.resizeMargin(), 7);
    m_helper->setResizeMargin(3);
    QCOMPARE(other.resizeMargin(), 3);
}

void TestWindowFrameHelper::hoverCursor_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("shape");

    QTest::newRow("top-left") << QPoint(101, 102) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << QPoint(299, 249) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << QPoint(298, 101) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << QPoint(100, 248) << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << QPoint(102, 170) << int(Qt::SizeHorCursor);
    // x = 300 is one past the window's last pixel column, 299, but still in the band. The event
    // reaches the window because it is sent to it directly.
    QTest::newRow("right") << QPoint(300, 170) << int(Qt::SizeHorCursor);
    QTest::newRow("top") << QPoint(200, 100) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << QPoint(200, 247) << int(Qt::SizeVerCursor);
    // Inside, the resize cursor is taken away; a window without one shows the arrow.
    QTest::newRow("inside") << QPoint(200, 170) << int(Qt::ArrowCursor);
}

void TestWindowFrameHelper::hoverCursor()
{
    QFETCH(QPoint, point);
    QFETCH(int, shape);

    // Hover events and plain pointer movements (mouse tracking) alike, each
    // from a resize cursor of another edge, so that "inside" shows it go.
    const QPoint otherEdge = point.x() <= 105 ? QPoint(200, 103) : QPoint(102, 170);
    // The shape that belongs to otherEdge: (200, 103) is the last row of the top band, (102, 170)
    // lies in the left one.
    const int otherShape = point.x() <= 105 ? Qt::SizeVerCursor : Qt::SizeHorCursor;
    for (const QEvent::Type type : {QEvent::HoverMove, QEvent::MouseMove}) {
        const auto move = [&](const QPoint &global) {
            if (type == QEvent::HoverMove)
                hover(m_window, global);
            else
                sendGlobal(m_window, type, global, Qt::NoButton, Qt::NoButton);
        };
        move(otherEdge);
        // Makes sure that a resize cursor is really showing before the move under test. Otherwise
        // "inside" would pass without anything having been taken away.
        QCOMPARE(int(m_window->cursor().shape()), otherShape);
        move(point);
        QCOMPARE(int(m_window->cursor().shape()), shape);
    }
}

// The dragged corner goes to the pointer itself and the opposite corner stays. The press is 1 and
// 2 pixels off the corner, and that offset is not kept.
void TestWindowFrameHelper::cornerResizeFollowsPointer()
{
    press(m_window, QPoint(101, 102));
    dragTo(m_window, QPoint(80, 90));
    // (299, 249) is the last pixel of the starting frame: 100 + 200 - 1 and 100 + 150 - 1.
    QCOMPARE(m_window->geometry(), QRect(QPoint(80, 90), QPoint(299, 249)));
    dragTo(m_window, QPoint(120, 95));
    QCOMPARE(m_window->geometry(), QRect(QPoint(120, 95), QPoint(299, 249)));
    release(m_window, QPoint(120, 95));

    // After the release, movements only update the cursor.
    sendGlobal(m_window, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::NoButton);
    QCOMPARE(m_window->geometry(), QRect(QPoint(120, 95), QPoint(299, 249)));

    // Bottom-right: the pointer becomes the corner.
    const QRect before = m_window->frameGeometry();
    // QRect::bottomRight() is the last pixel inside the frame, one short of the outer bound, so it
    // lies in both the right and the bottom band.
    press(m_window, before.bottomRight());
    dragTo(m_window, QPoint(350, 300));
    QCOMPARE(m_window->geometry(), QRect(before.topLeft(), QPoint(350, 300)));
    release(m_window, QPoint(350, 300));
}

// With resizing off, the edge band is no longer special and a drag from it moves the window like
// one from inside.
void TestWindowFrameHelper::edgeDragMovesWhenNotResizable()
{
    m_helper->setResizable(false);
    press(m_window, QPoint(101, 170));
    dragTo(m_window, QPoint(151, 190));
    // The pointer travelled from (101, 170) to (151, 190), that is by (50, 20), and the window
    // went from (100, 100) to (150, 120) with its size unchanged.
    QCOMPARE(m_window->geometry(), QRect(150, 120, 200, 150));
    release(m_window, QPoint(151, 190));

    // Neither switch on: a drag does nothing.
    m_helper->setMovable(false);
    press(m_window, QPoint(200, 170));
    dragTo(m_window, QPoint(260, 230));
    QCOMPARE(m_window->geometry(), QRect(150, 120, 200, 150));
    release(m_window, QPoint(260, 230));

    // Movable only: a drag from inside moves the window by the pointer's travel.
    m_helper->setMovable(true);
    press(m_window, QPoint(200, 170));
    dragTo(m_window, QPoint(180, 160));
    // Travel of (-20, -10) from the position (150, 120) gives (130, 110).
    QCOMPARE(m_window->geometry(), QRect(130, 110, 200, 150));
    release(m_window, QPoint(180, 160));
}

// One drag goes through several sizes here, so each step also shows that a refused size does not
// end the drag.
void TestWindowFrameHelper::minimumWidthKeepsPreviousExtent()
{
    m_window->setMinimumSize(150, 100);

    press(m_window, QPoint(299, 170));
    dragTo(m_window, QPoint(280, 170));
    // The pointer's column becomes the last one of the window: 280 - 100 + 1 = 181.
    QCOMPARE(m_window->geometry(), QRect(100, 100, 181, 150));
    // Below the minimum width: the width this drag had before stays.
    dragTo(m_window, QPoint(200, 170));
    // Following the pointer would give 200 - 100 + 1 = 101, under the minimum of 150.
    QCOMPARE(m_window->geometry(), QRect(100, 100, 181, 150));
    // Past the left edge: nothing at all.
    dragTo(m_window, QPoint(60, 170));
    QCOMPARE(m_window->geometry(), QRect(100, 100, 181, 150));
    dragTo(m_window, QPoint(320, 170));
    // The drag is still running and takes up the pointer again: 320 - 100 + 1 = 221.
    QCOMPARE(m_window->geometry(), QRect(100, 100, 221, 150));
    release(m_window, QPoint(320, 170));

    // From the left edge the right side stays put and the left snaps back.
    press(m_window, QPoint(101, 170));
    dragTo(m_window, QPoint(250, 170));
    // The right side is at 320, so a left side at 250 would leave 320 - 250 + 1 = 71 columns,
    // again under 150.
    QCOMPARE(m_window->geometry(), QRect(100, 100, 221, 150));
    // Bottom edge below the minimum height keeps the height.
    release(m_window, QPoint(250, 170));
    press(m_window, QPoint(200, 249));
    dragTo(m_window, QPoint(200, 150));
    // A bottom row of 150 would give a height of 51, under the minimum of 100.
    QCOMPARE(m_window->geometry(), QRect(100, 100, 221, 150));
    release(m_window, QPoint(200, 150));
}

void TestWindowFrameHelper::maximisedShowsNoResizeCursor()
{
    hover(m_window, QPoint(102, 170));
    QCOMPARE(m_window->cursor().shape(), Qt::SizeHorCursor);

    m_window->showMaximized();
    // The window system may maximise the window some time after the call, so the state is waited
    // for before the frame is read.
    QTRY_VERIFY(m_window->isMaximized());
    // On an edge: the resize cursor still showing from before is taken away
    // and none is shown.
    const QRect frame = m_window->frameGeometry();
    // One pixel in from the left at half height, where a window in its normal state would show the
    // horizontal resize cursor.
    hover(m_window, QPoint(frame.left() + 1, frame.center().y()));
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    sendGlobal(m_window, QEvent::MouseMove, QPoint(frame.left(), frame.top()), Qt::NoButton,
               Qt::NoButton);
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
}

// Leaving takes the resize cursor away, but not between press and release, when the pointer may
// well run ahead of the window being resized.
void TestWindowFrameHelper::leaveUnsetsCursorOnlyWhenIdle()
{
    hover(m_window, QPoint(102, 170));
    QCOMPARE(m_window->cursor().shape(), Qt::SizeHorCursor);
    leave(m_window);
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);

    hover(m_window, QPoint(102, 170));
    press(m_window, QPoint(102, 170));
    leave(m_window);
    QCOMPARE(m_window->cursor().shape(), Qt::SizeHorCursor);
    release(m_window, QPoint(102, 170));
}

void TestWindowFrameHelper::attachAndDetachRestoreWindow()
{
    const Qt::WindowFlags frameless =
        Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;

    QWidget shown;
    // Flags that attaching has to replace and detaching has to bring back, so a helper that merely
    // added its own would be noticed.
    shown.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    const Qt::WindowFlags shownFlags = shown.windowFlags();
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));

    // Never shown. Changing window flags hides a widget in Qt, so the helper has to show the
    // visible one again and must leave this one hidden.
    QWidget hidden;
    const Qt::WindowFlags hiddenFlags = hidden.windowFlags();

    WindowFrameHelper helper(nullptr);
    helper.attachWidget(&shown);
    helper.attachWidget(&shown); // a second attach is ignored
    helper.attachWidget(&hidden);
    QVERIFY(shown.isVisible());
    QVERIFY(!hidden.isVisible());
    // Only the plain window bit is masked out. What is left of Qt::Tool beyond that bit would make
    // the comparison fail.
    QCOMPARE(shown.windowFlags() & ~Qt::Window, frameless);
    QVERIFY(!(shown.windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(shown.hasMouseTracking());
    QVERIFY(shown.testAttribute(Qt::WA_Hover));

    helper.detachWidget(&shown);
    helper.detachWidget(&shown); // not managed any more: ignored
    QVERIFY(shown.isVisible());
    QCOMPARE(shown.windowFlags(), shownFlags);
    QVERIFY(!shown.hasMouseTracking());
    QVERIFY(!shown.testAttribute(Qt::WA_Hover));

    // A detached widget is no longer moved.
    const QRect before = shown.geometry();
    // A press in the middle followed by a drag would move a managed window, as movable is on from
    // the start.
    press(&shown, before.center());
    dragTo(&shown, before.center() + QPoint(40, 40));
    QCOMPARE(shown.geometry(), before);

    // The helper's destructor gives the other widget back as well.
    helper.~WindowFrameHelper();
    // A new object is built in the same place because the compiler still destroys helper at the
    // end of the scope. Without it the destructor would run twice on one object.
    new (&helper) WindowFrameHelper(nullptr);
    QCOMPARE(hidden.windowFlags(), hiddenFlags);
    QVERIFY(!hidden.isVisible());
}

void TestWindowFrameHelper::otherButtonsAndEventsPassThrough()
{
    EventCounter presses(QEvent::MouseButtonPress);

    // Installed first, so it runs after the helper: it sees what the helper let through.
    m_window->removeEventFilter(m_helper);
    m_window->installEventFilter(&presses);
    // Qt calls the filter installed last first, hence the removal and the new installation after
    // the counter.
    m_window->installEventFilter(m_helper);

    sendGlobal(m_window, QEvent::MouseButtonPress, QPoint(200, 170), Qt::RightButton,
               Qt::RightButton);
    sendGlobal(m_window, QEvent::MouseMove, QPoint(260, 230), Qt::NoButton, Qt::RightButton);
    QCOMPARE(m_window->geometry(), QRect(100, 100, 200, 150));
    press(m_window, QPoint(200, 170));
    // One right and one left press: the helper lets even the press that can start a drag go on to
    // the window.
    QCOMPARE(presses.count(), 2);
    release(m_window, QPoint(200, 170));
}

void TestWindowFrameHelper::rubberBands()
{
    QVERIFY(::rubberBands().isEmpty());

    QWidget second;
    second.setGeometry(400, 100, 200, 150);
    m_helper->attachWidget(&second);
    // A failing QCOMPARE returns from the function at once. Declared after second, the guard runs
    // before second is destroyed and detaches it on that path too.
    auto detachSecond = qScopeGuard([&] { m_helper->detachWidget(&second); });
    m_helper->setRubberBandOnMove(true);
    // One band for each managed window, made as soon as the option is switched on and not at the
    // first drag.
    QCOMPARE(::rubberBands().size(), 2);
    m_helper->setRubberBandOnResize(true);
    QCOMPARE(::rubberBands().size(), 2); // reused, not doubled

    // Move: the band follows, the window jumps at the release.
    m_helper->setRubberBandOnResize(false);
    press(m_window, QPoint(200, 170));
    dragTo(m_window, QPoint(230, 190));
    QCOMPARE(m_window->geometry(), QRect(100, 100, 200, 150));
    release(m_window, QPoint(230, 190));
    // Travel of (30, 20), applied in one go at the release.
    QCOMPARE(m_window->geometry(), QRect(130, 120, 200, 150));

    // Resize: same, from the right edge.
    m_helper->setRubberBandOnMove(false);
    m_helper->setRubberBandOnResize(true);
    // The window is now at x = 130 and 200 wide, so its right band is 327 to 330.
    press(m_window, QPoint(329, 200));
    dragTo(m_window, QPoint(380, 200));
    QCOMPARE(m_window->geometry(), QRect(130, 120, 200, 150));
    release(m_window, QPoint(380, 200));
    // 380 - 130 + 1 = 251.
    QCOMPARE(m_window->geometry(), QRect(130, 120, 251, 150));

    m_helper->setRubberBandOnResize(false);
    // The bands go only when both options are off; the one for moving was switched off above.
    QVERIFY(::rubberBands().isEmpty());
}

QTEST_MAIN(TestWindowFrameHelper)
#include "tst_windowframehelper.moc"
