/*
 * Places widgets relative to one another, composes and scales images, and grabs pixels from the
 * screen. The functions keep no state between calls. The image functions leave their input as it
 * is and return a new image, mostly by painting onto a fresh canvas; makeBackgroundImage also
 * builds on averageColor for its fill.
 */
#include "utils_gui.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "chromelog.h"

void Utils::adjustToParentCenter(QWidget *widget, QWidget *reference, int dx, int dy)
{
    if (!widget || !reference) {
        qCWarning(lcChrome) << Q_FUNC_INFO << "param illegal.";
        return;
    }
    QRect rect(0, 0, widget->width(), widget->height());
    const QRect ref = reference->geometry();
    // dy shifts the centre down in full, while dx comes off the width and so shifts it left by
    // half. A reference at 100,100 of 400x300 with dx 20 and dy 10 gives a centre of 289,259
    // instead of 299,249.
    const QRect target(ref.left(), ref.top() + dy, ref.width() - dx, ref.height());
    rect.moveCenter(target.center());
    widget->setGeometry(rect);
}

void Utils::adjustToParentBottomRight(QWidget *widget, QWidget *reference, int dx, int dy)
{
    if (!widget || !reference) {
        qCWarning(lcChrome) << Q_FUNC_INFO << "param illegal.";
        return;
    }
    QRect rect(0, 0, widget->width(), widget->height());
    const QRect ref = reference->geometry();
    // Here dx and dy are the gaps kept from the reference's right and bottom edges.
    const QRect target(ref.left(), ref.top(), ref.width() - dx, ref.height() - dy);
    rect.moveBottomRight(target.bottomRight());
    widget->setGeometry(rect);
}

QColor Utils::averageColor(const QImage &image)
{
    // RGB32 stores each pixel as one QRgb, which the cast of the scan line below depends on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            red += qRed(line[x]);
            green += qGreen(line[x]);
            blue += qBlue(line[x]);
        }
    }
    // An empty image has no pixels; dividing by 1 then gives black instead of a division by zero.
    const qint64 count = qMax<qint64>(1, qint64(rgb.width()) * rgb.height());
    return QColor(int(red / count), int(green / count), int(blue / count), 255);
}

QImage Utils::makeBackgroundImage(const QImage &image)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // The canvas covers the primary screen's available area; an image larger than that is cropped
    // at the right and bottom.
    const QSize size = screen ? screen->availableGeometry().size() : image.size();
    const QColor fill = averageColor(image);
    QImage background(size, QImage::Format_ARGB32_Premultiplied);
    background.fill(fill);
    QPainter painter(&background);
    painter.drawImage(0, 0, image);
    // The same colour at alpha 0, so the gradients change only in opacity. They hide the image's
    // right and bottom edges, which then run into the surrounding fill without a seam.
    QColor clear = fill;
    clear.setAlpha(0);
    QLinearGradient right(0, 0, image.width(), 0);
    right.setColorAt(0.0, clear);
    right.setColorAt(1.0, fill);
    painter.fillRect(QRect(0, 0, image.width(), image.height()), right);
    QLinearGradient bottom(0, 0, 0, image.height());
    bottom.setColorAt(0.0, clear);
    bottom.setColorAt(1.0, fill);
    painter.fillRect(QRect(0, 0, image.width(), image.height()), bottom);
    return background;
}

QImage Utils::setImageAlpha(const QImage &image, int alpha)
{
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Opacity multiplies the alpha a pixel already has: with alpha 128, a half-transparent pixel
    // ends at about a quarter. Values outside 0 to 255 are clamped.
    painter.setOpacity(qBound(0, alpha, 255) / 255.0);
    painter.drawImage(0, 0, image);
    return result;
}

QImage Utils::composeWithLogo(const QImage &image, int top, int bottom, int left, int right)
{
    QImage result(image.width() + left + right, image.height() + top + bottom, QImage::Format_RGB888);
    result.fill(QColor(QStringLiteral("#e8eae9")));
    QPainter painter(&result);
    // A relative path, looked up in the working directory. If it cannot be loaded, the null image
    // draws nothing. The picture is painted after the logo and covers it where they overlap.
    const QImage logo(QStringLiteral("logo.png"));
    painter.drawImage(result.width() - 250, result.height() - 45, logo);
    painter.drawImage(left, top, image);
    return result;
}

// The box is first cut down to the image's own size, so an image is never enlarged: 800x600 within
// 400x400 becomes 400x300, and 100x50 stays as it is.
QImage Utils::scaleImageWithin(const QImage &image, int maxWidth, int maxHeight)
{
    return image.scaled(qMin(image.width(), maxWidth), qMin(image.height(), maxHeight),
                        Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QSize Utils::fitSize(const QSize &size, const QSize &bound)
{
    const qint64 w = size.width();
    const qint64 h = size.height();
    const qint64 bw = bound.width();
    const qint64 bh = bound.height();
    // An empty size has no aspect ratio to keep.
    if (w <= 0 || h <= 0)
        return QSize(0, 0);
    // Compares the aspect ratios by cross-multiplying, in 64 bits so that the products do not
    // overflow. 400x300 in 200x200 gives 80000 against 60000, so the width fills the bound and the
    // height becomes 150. Smaller sizes grow to the bound.
    if (w * bh < h * bw)
        return QSize(int(w * bh / h), int(bh));
    return QSize(int(bw), int(h * bw / w));
}

QImage Utils::overlayCenter(const QImage &base, const QImage &overlay)
{
    QImage result(base.size(), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawImage(0, 0, base);
    // An overlay larger than the base gets a negative offset and loses the same amount on both
    // sides: 140 over 100 starts at -20.
    painter.drawImage((base.width() - overlay.width()) / 2, (base.height() - overlay.height()) / 2, overlay);
    return result;
}

QImage Utils::captureDesktop(int x, int y, int width, int height)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    QDesktopWidget *desktop = QApplication::desktop();
    qCDebug(lcChrome) << "Capture desktop : " << screen->size() << desktop->size() << x << y << width << height;
    return screen->grabWindow(desktop->winId(), x, y, width, height).toImage();
}

QImage Utils::grabWidget(QWidget *widget, int x, int y, int width, int height)
{
    if (!widget)
        return QImage();
    QScreen *screen = widget->screen();
    if (!screen)
        return QImage();
    // Reads the pixels from the screen, so other windows lying over the widget can appear in the
    // result.
    return screen->grabWindow(widget->winId(), x, y, width, height).toImage();
}
