/*
 * Shortens text to a pixel width by measuring it with the font, and supplies a font by family
 * name. loadFont keeps its font and the last requested family in statics, so its result depends on
 * earlier calls.
 */
#include "utils_gui.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

QString Utils::elideText(const QString &text, const QFont &font, bool &elided, int maxWidth)
{
    // Returns before elided is written, so the caller's value stays.
    if (maxWidth <= 0)
        return QString();
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= maxWidth) {
        elided = false;
        return text;
    }
    elided = true;
    const QString dots = QStringLiteral("...");
    for (int n = 1; n <= text.size(); ++n) {
        const QString candidate = text.left(n) + dots;
        if (metrics.horizontalAdvance(candidate) >= maxWidth)
            return candidate;
    }
    return text + dots;
}

QFont Utils::loadFont(const QString &fontFile, const QString &family)
{
    static QFont font(QStringLiteral("Microsoft YaHei"));
    static QString lastFamily;
    if (family == lastFamily)
        return font;
    // Remembered before the load is tried, so a failing family is not loaded again when requested
    // twice in a row.
    lastFamily = family;
    if (QFontDatabase().families().contains(family)) {
        font.setFamily(family);
        return font;
    }
    const int id = QFontDatabase::addApplicationFont(fontFile);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    font.setFamily(families.isEmpty() ? QStringLiteral("Microsoft YaHei") : families.first());
    font.setWeight(16);
    return font;
}
