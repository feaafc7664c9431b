// Draws the client's images. Button images are four-frame sprite sheets,
// left to right: normal, hovered, pressed, disabled. A sheet of width W and
// height H gives an MToolButton of ((W - 4) / 4 + 4) x (H + 6).
// Every image is drawn twice: "name.png" and "name@2x.png" at twice the pixels
// from the same geometry, for screens at a scale of 2 (Qt picks the @2x file).

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <functional>

namespace {

const QColor kBrandBlue(0x22, 0x77, 0xFF);
const QColor kBrandCyan(0x3F, 0xB6, 0xFF);

enum Face { Normal, Hovered, Pressed, Disabled };

// An image of the given logical size at the given scale; painters on it
// work in logical coordinates (see Canvas).
QImage transparentImage(int width, int height, int scale)
{
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A painter that draws in logical coordinates on an image of any scale.
class Canvas : public QPainter
{
public:
    Canvas(QImage *image, int scale)
        : QPainter(image)
    {
        QPainter::scale(scale, scale);
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::TextAntialiasing);
    }
};

QString cjkFamily()
{
    const QStringList wanted{QStringLiteral("WenQuanYi Micro Hei"),
                             QStringLiteral("Noto Sans CJK SC"),
                             QStringLiteral("Droid Sans Fallback")};
    const QStringList families = QFontDatabase().families();
    for (const QString &family : wanted) {
        if (families.contains(family))
            return family;
    }
    return QStringLiteral("Sans");
}

QFont captionFont(int pixelSize, bool bold)
{
    QFont font(cjkFamily());
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Four frames side by side, each drawn by the painter callback.
QImage sheet(int frameWidth, int height, int scale,
            const std::function<void(QPainter &, QRectF, Face)> &draw)
{
    QImage image = transparentImage(frameWidth * 4, height, scale);
    Canvas painter(&image, scale);
    for (int i = 0; i < 4; ++i) {
        painter.save();
        painter.setClipRect(i * frameWidth, 0, frameWidth, height);
        draw(painter, QRectF(i * frameWidth, 0, frameWidth, height), Face(i));
        painter.restore();
    }
    return image;
}

// The product mark: a blue rounded square with a white "play" triangle.
void drawMark(QPainter &painter, const QRectF &box, bool inverted)
{
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, inverted ? QColor(Qt::white) : kBrandCyan);
    fill.setColorAt(1, inverted ? QColor(0xEA, 0xF2, 0xFF) : kBrandBlue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.width() * 0.26, box.width() * 0.26);

    const qreal s = box.width();
    QPainterPath play;
    play.moveTo(box.left() + s * 0.38, box.top() + s * 0.28);
    play.lineTo(box.left() + s * 0.74, box.top() + s * 0.50);
    play.lineTo(box.left() + s * 0.38, box.top() + s * 0.72);
    play.closeSubpath();
    painter.setBrush(inverted ? kBrandBlue : QColor(Qt::white));
    painter.drawPath(play);
}

QImage logo(int scale)
{
    QImage image = transparentImage(108, 32, scale);
    Canvas painter(&image, scale);
    drawMark(painter, QRectF(2, 3, 26, 26), false);
    painter.setPen(Qt::white);
    QFont brand = captionFont(19, true);
    brand.setFamily(QStringLiteral("DejaVu Sans"));
    painter.setFont(brand);
    painter.drawText(QRectF(34, 0, 44, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Zel"));
    painter.setFont(captionFont(12, false));
    painter.setPen(QColor(255, 255, 255, 200));
    painter.drawText(QRectF(75, 1, 33, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("课堂"));
    return image;
}

// Page tabs on the dark title bar: 83 x 42 frames give 86 x 48 buttons. The
// tab on show has a sheet of its own: its caption bright and bold, on a faint
// pill, with the accent bar under it even when the pointer is elsewhere.
QImage tab(const QString &caption, bool selected, int scale)
{
    return sheet(83, 42, scale, [&](QPainter &p, QRectF r, Face face) {
        const QRectF pill = r.adjusted(4, 7, -4, -7);
        const bool lit = face == Hovered || face == Pressed;
        if (lit || (selected && face == Normal)) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, face == Pressed ? 38 : face == Hovered ? 22 : 16));
            p.drawRoundedRect(pill, 6, 6);
        }
        QColor text(255, 255, 255);
        text.setAlpha(face == Disabled ? 80 : face == Normal && !selected ? 190 : 255);
        p.setPen(text);
        p.setFont(captionFont(15, face != Disabled && (selected || face != Normal)));
        p.drawText(r.adjusted(0, 0, 0, -1), Qt::AlignCenter, caption);
        if (lit || (selected && face == Normal)) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBrandCyan);
            p.drawRoundedRect(QRectF(r.center().x() - 12, r.bottom() - 4, 24, 3), 1.5, 1.5);
        }
    });
}

// Title-bar buttons: 40 x 42 frames give 43 x 48 buttons filling the bar.
QImage barButton(const std::function<void(QPainter &, QPointF)> &glyph, bool danger, int scale)
{
    return sheet(40, 42, scale, [&](QPainter &p, QRectF r, Face face) {
        if (face == Hovered || face == Pressed) {
            p.setPen(Qt::NoPen);
            QColor fill = danger ? QColor(0xE8, 0x3B, 0x3B) : QColor(255, 255, 255);
            if (danger)
                fill = face == Hovered ? fill : fill.darker(118);
            else
                fill.setAlpha(face == Hovered ? 26 : 44);
            p.setBrush(fill);
            p.drawRoundedRect(r.adjusted(5, 6, -5, -6), 5, 5);
        }
        QColor ink(255, 255, 255);
        ink.setAlpha(face == Normal ? 215 : face == Disabled ? 80 : 255);
        QPen pen(ink, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        glyph(p, r.center());
    });
}

void menuGlyph(QPainter &p, QPointF c)
{
    for (int i = -1; i <= 1; ++i)
        p.drawLine(QPointF(c.x() - 7, c.y() + i * 5), QPointF(c.x() + 7, c.y() + i * 5));
}

void minGlyph(QPainter &p, QPointF c)
{
    p.drawLine(QPointF(c.x() - 7, c.y()), QPointF(c.x() + 7, c.y()));
}

void maxGlyph(QPainter &p, QPointF c)
{
    p.drawRoundedRect(QRectF(c.x() - 6.5, c.y() - 6.5, 13, 13), 1.5, 1.5);
}

void restoreGlyph(QPainter &p, QPointF c)
{
    p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 4, 11, 11), 1.5, 1.5);
    QPainterPath back;
    back.moveTo(c.x() - 4, c.y() - 4);
    back.lineTo(c.x() - 4, c.y() - 7);
    back.lineTo(c.x() + 7, c.y() - 7);
    back.lineTo(c.x() + 7, c.y() + 4);
    back.lineTo(c.x() + 4, c.y() + 4);
    p.drawPath(back);
}

void crossGlyph(QPainter &p, QPointF c, qreal half)
{
    p.drawLine(QPointF(c.x() - half, c.y() - half), QPointF(c.x() + half, c.y() + half));
    p.drawLine(QPointF(c.x() - half, c.y() + half), QPointF(c.x() + half, c.y() - half));
}

// The live-room tab's close mark: 9 x 6 frames give a 12 x 12 button.
QImage tabClose(int scale)
{
    return sheet(9, 6, scale, [](QPainter &p, QRectF r, Face face) {
        QColor ink = face == Pressed ? QColor(0xFA, 0x47, 0x47) : QColor(Qt::white);
        ink.setAlpha(face == Normal ? 170 : face == Disabled ? 70 : 255);
        QPen pen(ink, 1.3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        crossGlyph(p, QPointF(r.left() + 4.5, r.top() + 3), 2.3);
    });
}

// The update dialog's close button, white on the blue background: 24 x 24.
QImage dialogClose(int scale)
{
    return sheet(24, 24, scale, [](QPainter &p, QRectF r, Face face) {
        if (face == Hovered || face == Pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, face == Hovered ? 46 : 80));
            p.drawEllipse(r.adjusted(2, 2, -2, -2));
        }
        QColor ink(255, 255, 255);
        ink.setAlpha(face == Disabled ? 90 : face == Normal ? 225 : 255);
        QPen pen(ink, 1.7);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        crossGlyph(p, r.center(), 4.5);
    });
}

QImage dialogLogo(int scale)
{
    QImage image = transparentImage(24, 24, scale);
    Canvas painter(&image, scale);
    drawMark(painter, QRectF(1, 1, 22, 22), true);
    return image;
}

// Background of the prompts (400 x 192) and the update dialog (480 x 190):
// a soft blue with a little light in the top right corner.
QImage dialogBackground(int scale)
{
    const int w = 480;
    const int h = 192;
    QImage image = transparentImage(w, h, scale);
    Canvas painter(&image, scale);
    QLinearGradient base(0, 0, w * 0.6, h);
    base.setColorAt(0, QColor(0x3D, 0x8B, 0xF7));
    base.setColorAt(1, QColor(0x2A, 0x6D, 0xE6));
    painter.fillRect(QRectF(0, 0, w, h), base);

    QRadialGradient glow(QPointF(w - 70, -10), 190);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRectF(0, 0, w, h), glow);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 14));
    painter.drawEllipse(QPointF(350, 200), 90, 90);
    painter.drawEllipse(QPointF(300, -30), 60, 60);
    return image;
}

// The application icon of the desktop: the product mark alone, square, with
// a little room around it as icon themes keep.
QImage appIcon(int size)
{
    QImage image = transparentImage(size, size, 1);
    Canvas painter(&image, 1);
    const qreal margin = size <= 16 ? 0.5 : size / 16.0;
    drawMark(painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), false);
    return image;
}

// The Windows icon: the application icon in the sizes Windows asks for
// (small and large icons at 100 % to 200 %, the shell's 256), each as a
// 32-bit bitmap with its mask, 256 as PNG as Windows keeps it.
QByteArray windowsIcon(const QList<int> &sizes)
{
    QList<QByteArray> entries;
    for (int size : sizes) {
        const QImage image = appIcon(size).convertToFormat(QImage::Format_ARGB32);
        QByteArray data;
        if (size >= 256) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        } else {
            QDataStream out(&data, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::LittleEndian);
            const int maskStride = ((size + 31) / 32) * 4;
            // The header of a bitmap twice as high: colours, then the mask.
            out << quint32(40) << qint32(size) << qint32(size * 2) << quint16(1) << quint16(32) << quint32(0)
                << quint32(size * size * 4 + maskStride * size) << qint32(0) << qint32(0) << quint32(0)
                << quint32(0);
            for (int y = size - 1; y >= 0; --y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < size; ++x)
                    out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                        << quint8(qAlpha(line[x]));
            }
            for (int y = size - 1; y >= 0; --y) {
                QByteArray mask(maskStride, '\0');
                const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < size; ++x) {
                    if (qAlpha(line[x]) == 0)
                        mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
                }
                out.writeRawData(mask.constData(), mask.size());
            }
        }
        entries << data;
    }
    QByteArray icon;
    QDataStream out(&icon, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(sizes.size());
    quint32 offset = 6 + 16 * sizes.size();
    for (int i = 0; i < sizes.size(); ++i) {
        const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]);
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32) << quint32(entries[i].size())
            << offset;
        offset += entries[i].size();
    }
    for (const QByteArray &entry : entries)
        out.writeRawData(entry.constData(), entry.size());
    return icon;
}

// The picture on the left of the installer's finish page (164 x 314 at
// 96 dpi, a bitmap as the installer wants it): the product in place of the
// installer system's own.
QImage installerSide()
{
    QImage image(164, 314, QImage::Format_RGB32);
    Canvas painter(&image, 1);
    QLinearGradient fill(0, 0, 0, 314);
    fill.setColorAt(0, kBrandCyan);
    fill.setColorAt(1, kBrandBlue);
    painter.fillRect(image.rect(), fill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 22));
    painter.drawEllipse(QPointF(150, 40), 70, 70);
    painter.drawEllipse(QPointF(10, 290), 60, 60);
    drawMark(painter, QRectF(46, 86, 72, 72), true);
    painter.setPen(Qt::white);
    QFont brand = captionFont(30, true);
    brand.setFamily(QStringLiteral("DejaVu Sans"));
    painter.setFont(brand);
    painter.drawText(QRectF(0, 166, 164, 44), Qt::AlignCenter, QStringLiteral("Zel"));
    painter.setFont(captionFont(14, false));
    painter.setPen(QColor(255, 255, 255, 220));
    painter.drawText(QRectF(0, 208, 164, 24), Qt::AlignCenter, QStringLiteral("直播课堂"));
    return image;
}

bool saveData(const QByteArray &data, const QDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        QTextStream(stderr) << "cannot write " << file.fileName() << '\n';
        return false;
    }
    QTextStream(stdout) << file.fileName() << ' ' << data.size() << " bytes\n";
    return true;
}

bool save(const QImage &image, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG")) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << ' ' << image.width() << 'x' << image.height() << '\n';
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: zel-images <image folder> <Windows resource folder>\n";
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir windowsDir(QString::fromLocal8Bit(argv[2]));
    for (const QDir &folder : {dir, windowsDir}) {
        if (!folder.exists() && !QDir().mkpath(folder.path())) {
            QTextStream(stderr) << "cannot create " << folder.path() << '\n';
            return 1;
        }
    }

    bool ok = true;
    for (int scale : {1, 2}) {
        const auto name = [scale](const char *base) {
            return QString::fromLatin1(base) + (scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale))
                + QStringLiteral(".png");
        };
        ok &= save(logo(scale), dir, name("logo"));
        ok &= save(tab(QStringLiteral("学习中心"), false, scale), dir, name("study_center"));
        ok &= save(tab(QStringLiteral("学习中心"), true, scale), dir, name("study_center_on"));
        ok &= save(tab(QStringLiteral("直播课堂"), false, scale), dir, name("live_room"));
        ok &= save(tab(QStringLiteral("直播课堂"), true, scale), dir, name("live_room_on"));
        ok &= save(tab(QStringLiteral("课程回放"), false, scale), dir, name("replay_room"));
        ok &= save(tab(QStringLiteral("课程回放"), true, scale), dir, name("replay_room_on"));
        ok &= save(barButton(menuGlyph, false, scale), dir, name("icon_menu"));
        ok &= save(barButton(minGlyph, false, scale), dir, name("icon_min"));
        ok &= save(barButton(maxGlyph, false, scale), dir, name("icon_max"));
        ok &= save(barButton(restoreGlyph, false, scale), dir, name("normal_icon"));
        ok &= save(barButton([](QPainter &p, QPointF c) { crossGlyph(p, c, 6); }, true, scale), dir,
                   name("icon_close"));
        ok &= save(tabClose(scale), dir, name("live_close"));
        ok &= save(dialogBackground(scale), dir, name("update_bg"));
        ok &= save(dialogLogo(scale), dir, name("update_logo"));
        ok &= save(dialogClose(scale), dir, name("update_close"));
    }

    // The application icon in the sizes of the hicolor theme's fixed folders:
    // the window's icon, and what the install puts into the theme as "zel".
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        ok &= save(appIcon(size), dir, QStringLiteral("app_icon_%1.png").arg(size));

    // The same icon for the Windows programs, their shortcuts and the installer.
    ok &= saveData(windowsIcon({16, 20, 24, 32, 40, 48, 64, 256}), windowsDir, QStringLiteral("zel.ico"));
    if (!installerSide().save(windowsDir.filePath(QStringLiteral("installer-side.bmp")), "BMP")) {
        QTextStream(stderr) << "cannot write " << windowsDir.filePath(QStringLiteral("installer-side.bmp")) << '\n';
        ok = false;
    }
    return ok ? 0 : 1;
}
