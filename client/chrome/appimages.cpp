#include "appimages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtMath>

namespace {

// "folder/name.png" becomes "folder/name@2x.png": the name Qt gives the
// drawing of a file for that scale.
QString withScaleSuffix(const QString &file, int scale)
{
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    int dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1)
        dot = file.size();
    return file.left(dot) + QStringLiteral("@%1x").arg(scale) + file.mid(dot);
}

} // namespace

QPixmap loadAppPixmap(const QString &path)
{
    const QString file = QCoreApplication::applicationDirPath() + path;
    // The highest scale among the screens: a drawing made for more pixels is
    // scaled down cleanly, one made for fewer would be stretched and blurred.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    for (int scale = qCeil(ratio); scale >= 2; --scale) {
        const QString scaled = withScaleSuffix(file, scale);
        if (!QFileInfo::exists(scaled))
            continue;
        QPixmap pixmap(scaled);
        if (pixmap.isNull())
            continue;
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }
    return QPixmap(file);
}

QVector<int> appIconSizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

QIcon loadAppIcon()
{
    // Each size drawn for itself: the task switcher, the task bar and the
    // window menu each take the one nearest to what they show.
    QIcon icon;
    for (int size : appIconSizes()) {
        const QPixmap pixmap(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/app-res/img/app_icon_%1.png").arg(size));
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}
