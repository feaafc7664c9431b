#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtMath>
#include <QtTest>

#include "appimages.h"
#include "mtoolbutton.h"
#include "pixmapbutton.h"
#include "quitwidget.h"

namespace {

const QString sourceImages = QStringLiteral(ZEL_SOURCE_DIR "/client/app-res/img");

QString appImages()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/app-res/img");
}

// The drawing the screen's scale calls for: the @2x one above 1.
int expectedRatio()
{
    return qGuiApp->devicePixelRatio() > 1 ? 2 : 1;
}

QString drawingFor(const QString &name, int ratio)
{
    QString file = name;
    if (ratio > 1)
        file.insert(file.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(ratio));
    return QDir(sourceImages).filePath(file);
}

QImage pixels(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage pixels(const QString &file)
{
    return QImage(file).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The client's own images as the real files give them, at the scale the
// run is started with (QT_SCALE_FACTOR: 1, 1.25 and 2 in CTest).
class TestAppImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawingForTheScale_data();
    void drawingForTheScale();
    void plainDrawingWhereNoOtherServes();
    void buttonsKeepTheirSize_data();
    void buttonsKeepTheirSize();
    void squareWindowIcon();
};

void TestAppImages::initTestCase()
{
    // The program folder of this test gets the client's images.
    QDir(appImages()).removeRecursively();
    QVERIFY(QDir().mkpath(appImages()));
    const QStringList files = QDir(sourceImages).entryList({QStringLiteral("*.png")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString &file : files)
        QVERIFY(QFile::copy(QDir(sourceImages).filePath(file), QDir(appImages()).filePath(file)));
}

void TestAppImages::drawingForTheScale_data()
{
    QTest::addColumn<QString>("name");
    // The title bar's images, the prompt's logo and the dialogs' images.
    for (const char *name : {"logo.png", "study_center.png", "live_room.png", "icon_menu.png", "icon_min.png",
                             "icon_max.png", "normal_icon.png", "icon_close.png", "live_close.png",
                             "update_logo.png", "update_close.png", "update_bg.png"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestAppImages::drawingForTheScale()
{
    QFETCH(QString, name);
    const int ratio = expectedRatio();
    const QPixmap pixmap = loadAppPixmap(QStringLiteral("/app-res/img/") + name);
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.devicePixelRatio(), qreal(ratio));
    // On screen it takes the place of the plain drawing...
    const QSize plain = QImage(drawingFor(name, 1)).size();
    QCOMPARE(pixmap.size(), plain * ratio);
    // ...with the pixels drawn for the scale.
    QCOMPARE(pixels(pixmap), pixels(drawingFor(name, ratio)));
}

void TestAppImages::plainDrawingWhereNoOtherServes()
{
    QImage plain(12, 8, QImage::Format_ARGB32);
    plain.fill(Qt::red);
    QVERIFY(plain.save(QDir(appImages()).filePath(QStringLiteral("only_plain.png"))));
    QVERIFY(plain.save(QDir(appImages()).filePath(QStringLiteral("broken_scaled.png"))));
    QFile broken(QDir(appImages()).filePath(QStringLiteral("broken_scaled@2x.png")));
    QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not an image") > 0);
    broken.close();

    for (const char *name : {"/app-res/img/only_plain.png", "/app-res/img/broken_scaled.png"}) {
        const QPixmap pixmap = loadAppPixmap(QLatin1String(name));
        QCOMPARE(pixmap.size(), QSize(12, 8));
        QCOMPARE(pixmap.devicePixelRatio(), 1.0);
    }
    QVERIFY(loadAppPixmap(QStringLiteral("/app-res/img/missing.png")).isNull());
}

void TestAppImages::buttonsKeepTheirSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("button");
    QTest::newRow("title bar") << QStringLiteral("icon_close.png") << QSize(43, 48);
    QTest::newRow("page tab") << QStringLiteral("study_center.png") << QSize(86, 48);
    QTest::newRow("tab close") << QStringLiteral("live_close.png") << QSize(12, 12);
}

// The title-bar buttons take the same room at every scale, and the style
// gets the frame drawn for the scale rather than a stretched one.
void TestAppImages::buttonsKeepTheirSize()
{
    QFETCH(QString, name);
    QFETCH(QSize, button);
    MToolButton tool(nullptr);
    tool.setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/") + name));
    QCOMPARE(tool.size(), button);

    const int ratio = expectedRatio();
    const QImage sheet = pixels(drawingFor(name, ratio));
    const QImage normal = sheet.copy(0, 0, sheet.width() / 4, sheet.height());
    // At 1.25 the style scales the @2x frame down, so only whole scales
    // hand it over pixel for pixel.
    if (qFuzzyCompare(qGuiApp->devicePixelRatio(), qreal(ratio)))
        QCOMPARE(pixels(tool.icon().pixmap(tool.iconSize())), normal);

    PixmapButton close(nullptr);
    close.setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/update_close.png")));
    QCOMPARE(close.size(), QSize(24, 24));
}

// The window menu, the task bar and the task switcher show the square icon
// of the desktop theme's sizes, not the banner logo.
void TestAppImages::squareWindowIcon()
{
    const QList<QSize> expected = {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32),
                                   QSize(48, 48), QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    QCOMPARE(loadAppIcon().availableSizes(), expected);
    auto *prompt = new QuitWidget(nullptr);
    QCOMPARE(prompt->windowIcon().availableSizes(), expected);
    delete prompt;
}

int main(int argc, char *argv[])
{
    // As the client's main sets it: icons give the style high-DPI pixmaps.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    TestAppImages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appimages.moc"
