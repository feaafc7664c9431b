/*
 * Tests the buttons that draw their states from a sheet of four frames side by side, and the label
 * that reports clicks. Each frame has its own solid colour, so one pixel from the icon or the
 * grabbed widget tells which state is showing. Most events are sent straight to the widget, so a
 * state depends on the events sent before it and the order of the steps matters. The last test
 * also shows a window and drags through it.
 */
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "clicklabel.h"
#include "mouse.h"
#include "mtoolbutton.h"
#include "pixmapbutton.h"
#include "windowframehelper.h"

namespace {

// In the order of the frames: 0 normal, 1 hovered, 2 pressed, 3 disabled. The tests compare
// against these indexes.
const QColor kFaces[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

// Four solid frames of width frameWidth, then `extra` magenta columns that
// no frame may contain; in logical pixels, drawn at the given scale (a sheet
// for scale 2 has twice the pixels).
QPixmap faceSheet(int frameWidth, int height, int extra = 0, int scale = 1)
{
    // For frames of 24, 3 extra columns and scale 2 this is (96 + 3) * 2 = 198 pixels wide, with a
    // frame starting every 48 pixels; the ratio set below makes it 99 logical columns again.
    QImage image((frameWidth * 4 + extra) * scale, height * scale, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    for (int i = 0; i < 4; ++i)
        painter.fillRect(i * frameWidth * scale, 0, frameWidth * scale, height * scale, kFaces[i]);
    // Painting has to end before the image is turned into a pixmap.
    painter.end();
    QPixmap sheet = QPixmap::fromImage(image);
    sheet.setDevicePixelRatio(scale);
    return sheet;
}

// Which face an image shows: the index into kFaces, -1 for none of them.
int faceOf(const QImage &image)
{
    if (image.isNull())
        return -1;
    // One pixel is enough because the frames are solid, and the centre stays clear of borders and
    // scaled edges.
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    for (int i = 0; i < 4; ++i) {
        if (centre == kFaces[i])
            return i;
    }
    return -1;
}

int toolFace(const MToolButton &button)
{
    // The pixmap is requested in the icon's default Normal mode, so this reads the frame the
    // button put into its icon, without the greying a style may add for a disabled widget.
    return faceOf(button.icon().pixmap(button.iconSize()).toImage());
}

int pixmapFace(PixmapButton &button)
{
    // Goes through the button's own painting; grab() renders a widget that was never shown.
    return faceOf(button.grab().toImage());
}

void sendEvent(QWidget *widget, QEvent::Type type)
{
    // A bare event carries no pointer position, only its type.
    QEvent event(type);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// A slot ending in _data fills a table, and its partner runs once for each row. Every test builds
// its own widgets, so no state passes from one to the next.
class TestButtons : public QObject
{
    Q_OBJECT

private slots:
    void sheetSizes_data();
    void sheetSizes();
    void lostColumns_data();
    void lostColumns();
    void nullSheet();
    void toolButtonFaces();
    void toolButtonEnabling();
    void pixmapButtonFaces();
    void clickLabelAnyButton_data();
    void clickLabelAnyButton();
    void toolButtonEatsMoves();
};

void TestButtons::sheetSizes_data()
{
    QTest::addColumn<QSize>("sheet");
    QTest::addColumn<QSize>("toolButton");
    QTest::addColumn<QSize>("icon");
    QTest::addColumn<int>("scale");

    // The sizes are logical: a sheet drawn for scale 2 sizes its button as
    // the plain drawing does.
    for (int scale : {1, 2}) {
        // The suffix keeps the row names of the two scales apart.
        const QByteArray at = " @" + QByteArray::number(scale);
        // The icon is a quarter of the sheet, and the tool button adds 3 to its width and 6 to its
        // height: 96 / 4 = 24, so 27 x 30.
        QTest::newRow("96 x 24" + at) << QSize(96, 24) << QSize(27, 30) << QSize(24, 24) << scale;
        QTest::newRow("page tab" + at) << QSize(332, 42) << QSize(86, 48) << QSize(83, 42) << scale;
        QTest::newRow("tab close" + at) << QSize(36, 6) << QSize(12, 12) << QSize(9, 6) << scale;
        QTest::newRow("title bar" + at) << QSize(160, 42) << QSize(43, 48) << QSize(40, 42) << scale;
    }
}

void TestButtons::sheetSizes()
{
    QFETCH(QSize, sheet);
    QFETCH(QSize, toolButton);
    QFETCH(QSize, icon);
    QFETCH(int, scale);

    // The page tab at scale 2 is 664 x 84 pixels, which the ratio turns back into 332 x 42 logical
    // ones.
    QPixmap pixmap(sheet * scale);
    pixmap.fill(Qt::gray);
    pixmap.setDevicePixelRatio(scale);
    MToolButton tool(nullptr);
    tool.setPixmap(pixmap);
    // Equal minimum and maximum mean the size is fixed, so a layout cannot stretch the button.
    QCOMPARE(tool.minimumSize(), toolButton);
    QCOMPARE(tool.maximumSize(), toolButton);
    QCOMPARE(tool.iconSize(), icon);

    PixmapButton button(nullptr);
    button.setPixmap(pixmap);
    // This button adds no margin: it is exactly one frame large.
    QCOMPARE(button.minimumSize(), icon);
    QCOMPARE(button.maximumSize(), icon);
}

void TestButtons::lostColumns_data()
{
    QTest::addColumn<int>("scale");
    QTest::newRow("plain") << 1;
    QTest::newRow("drawn for scale 2") << 2;
}

void TestButtons::lostColumns()
{
    QFETCH(int, scale);
    // 99 columns: frames of 24, the last three columns belong to no frame.
    const QPixmap sheet = faceSheet(24, 24, 3, scale);
    PixmapButton button(nullptr);
    button.setPixmap(sheet);
    // The disabled frame is the last one, columns 72 to 95, right beside the magenta columns 96 to
    // 98. A frame cut too wide or too far right would show magenta in the loop below.
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    // Holds on a screen of scale 1, where the grabbed pixels equal the logical size.
    QCOMPARE(disabled.size(), QSize(24, 24));
    for (int x = 0; x < disabled.width(); ++x)
        QCOMPARE(disabled.pixelColor(x, 12), QColor(Qt::yellow));

    MToolButton tool(nullptr);
    tool.setPixmap(sheet);
    QCOMPARE(tool.minimumSize(), QSize(27, 30));
    QCOMPARE(tool.iconSize(), QSize(24, 24));
}

void TestButtons::nullSheet()
{
    MToolButton tool(nullptr);
    tool.setFixedSize(40, 40);
    tool.setPixmap(QPixmap());
    // A null sheet leaves the tool button's earlier size alone, whereas the PixmapButton below
    // shrinks to nothing.
    QCOMPARE(tool.size(), QSize(40, 40));
    QVERIFY(tool.icon().isNull());

    PixmapButton button(nullptr);
    button.setPixmap(QPixmap());
    QCOMPARE(button.maximumSize(), QSize(0, 0));
}

void TestButtons::toolButtonFaces()
{
    MToolButton tool(nullptr);
    // Checked before any sheet is set, so the style comes from construction.
    QCOMPARE(tool.styleSheet(), QStringLiteral("QToolButton{border:0px;}"));
    tool.setPixmap(faceSheet(24, 24));
    QCOMPARE(toolFace(tool), 0);

    sendEvent(&tool, QEvent::Enter);
    QCOMPARE(toolFace(tool), 1);
    QCOMPARE(tool.cursor().shape(), Qt::PointingHandCursor);
    sendMouse(&tool, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    QCOMPARE(toolFace(tool), 2); // any button
    sendMouse(&tool, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton, Qt::NoButton);
    // Back to hovered and not normal, since no Leave has arrived yet.
    QCOMPARE(toolFace(tool), 1);
    sendEvent(&tool, QEvent::Leave);
    QCOMPARE(toolFace(tool), 0);
    QCOMPARE(tool.cursor().shape(), Qt::OpenHandCursor);

    // A new sheet replaces the faces and shows the normal one.
    sendEvent(&tool, QEvent::Enter);
    QPixmap other(96, 24);
    other.fill(Qt::cyan);
    tool.setPixmap(other);
    // Cyan is not in kFaces, so toolFace would answer -1; the centre of the 24 x 24 icon is read
    // directly.
    QCOMPARE(tool.icon().pixmap(tool.iconSize()).toImage().pixelColor(12, 12), QColor(Qt::cyan));
}

void TestButtons::toolButtonEnabling()
{
    MToolButton tool(nullptr);
    tool.setPixmap(faceSheet(24, 24));

    // Left while enabled, then disabled: hovering shows the disabled face and
    // the open hand stays.
    sendEvent(&tool, QEvent::Enter);
    sendEvent(&tool, QEvent::Leave);
    tool.setButtonEnabled(false);
    QVERIFY(!tool.isEnabled());
    QCOMPARE(toolFace(tool), 3);
    // The face stays disabled, but the button still has to note this Enter: the enabling below
    // sends no other one and expects the hovered face.
    sendEvent(&tool, QEvent::Enter);
    QCOMPARE(toolFace(tool), 3);
    QCOMPARE(tool.cursor().shape(), Qt::OpenHandCursor);

    // Enabled again while the pointer is over it: hovered.
    tool.setButtonEnabled(true);
    QCOMPARE(toolFace(tool), 1);

    // After a press without release: pressed.
    sendMouse(&tool, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    tool.setButtonEnabled(false);
    QCOMPARE(toolFace(tool), 3);
    tool.setButtonEnabled(true);
    // The press is remembered across the disabling, as no release was sent.
    QCOMPARE(toolFace(tool), 2);

    // The disabled face is drawn as it is, not greyed a second time.
    tool.setButtonEnabled(false);
    // Grabbed, unlike in toolFace, because greying would happen when the style paints. The centre
    // of the 27 x 30 button, pixel (13, 15), lies inside the icon.
    const QImage drawn = tool.grab().toImage();
    QCOMPARE(faceOf(drawn.copy(QRect(QPoint(0, 0), tool.size()))), 3);
}

void TestButtons::pixmapButtonFaces()
{
    PixmapButton button(nullptr);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    button.setPixmap(faceSheet(24, 24));
    // The spies are connected before the first event, so the counts below cover the whole
    // sequence.
    QSignalSpy entered(&button, &PixmapButton::enter);
    QSignalSpy left(&button, &PixmapButton::leave);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QCOMPARE(pixmapFace(button), 0);

    sendEvent(&button, QEvent::Enter);
    QCOMPARE(pixmapFace(button), 1);
    QCOMPARE(entered.count(), 1);
    sendMouse(&button, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(pixmapFace(button), 2);
    sendMouse(&button, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(pixmapFace(button), 1);
    // Press and release both fall inside the button, which makes them one click.
    QCOMPARE(clicked.count(), 1);
    sendEvent(&button, QEvent::Leave);
    QCOMPARE(pixmapFace(button), 0);
    QCOMPARE(left.count(), 1);

    button.setEnabled(false);
    QCOMPARE(pixmapFace(button), 3);
    // Enabled again with no pointer event: not stuck on the disabled face.
    button.setEnabled(true);
    // Normal and not hovered, because the Leave came before the disabling.
    QCOMPARE(pixmapFace(button), 0);
}

void TestButtons::clickLabelAnyButton_data()
{
    QTest::addColumn<int>("button");
    // Stored as int, a type QTest already knows, and cast back when the event is sent.
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void TestButtons::clickLabelAnyButton()
{
    QFETCH(int, button);
    QWidget parent;
    ClickLabel label(&parent);
    QSignalSpy spy(&label, SIGNAL(clickLabel(ClickLabel*)));
    // The string form of SIGNAL is matched only at run time; a wrong signature would otherwise
    // show up merely as a count of 0.
    QVERIFY(spy.isValid());
    // No press comes first: the release alone must raise the signal.
    sendMouse(&label, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::MouseButton(button),
              Qt::NoButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<ClickLabel *>(), &label);
}

void TestButtons::toolButtonEatsMoves()
{
    EventCounter moves(QEvent::MouseMove);

    WindowFrameHelper helper(nullptr);
    helper.setResizeMargin(3);
    QWidget window;
    helper.attachWidget(&window);
    window.setGeometry(100, 100, 300, 200);
    auto *tool = new MToolButton(&window);
    tool->setPixmap(faceSheet(24, 24));
    tool->move(100, 80);
    // The filter sits on the window, so a move sent to the button counts only if the button passes
    // it up to its parent.
    window.installEventFilter(&moves);
    window.show();
    // The native window used for the drag exists only once the window has been shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Moves that a plain button would pass up (no button, or not the left one).
    sendMouse(tool, QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    sendMouse(tool, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    // The point (40, 40) lies outside the 27 x 30 button, like a move during a press that has left
    // it.
    sendMouse(tool, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::RightButton);
    sendMouse(tool, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton, Qt::NoButton);
    QCOMPARE(moves.count(), 0);

    // A left drag through the window system, starting on the button.
    QWindow *handle = window.windowHandle();
    // The button is a direct child, so its geometry is already in window coordinates: the centre
    // is (113, 94), and the drag ends at (173, 134).
    const QPoint onButton = tool->geometry().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, onButton);
    QTest::mouseMove(handle, onButton + QPoint(30, 20));
    QTest::mouseMove(handle, onButton + QPoint(60, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, onButton + QPoint(60, 40));
    // Neither moved nor resized: the drag had no effect on the window.
    QCOMPARE(window.geometry(), QRect(100, 100, 300, 200));
    helper.detachWidget(&window);
}

// Supplies main() with a QApplication, which widgets need before they are created.
QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
