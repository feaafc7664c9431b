/*
 * Turns byte counts and rates into short text through one shared scaler, so that both pick units
 * and round alike.
 */
#include "byteunits.h"

#include <QtGlobal>

#include <cmath>

namespace {

QString formatScaled(double bytes, const char *suffix)
{
    static const char *const units[] = {"KB", "MB", "GB"};
    constexpr int lastUnit = int(sizeof units / sizeof *units) - 1;
    // Nothing negative, infinite or undefined reaches the user.
    double value = std::isfinite(bytes) && bytes > 0 ? bytes / 1024.0 : 0.0;
    int unit = 0;
    // 1023.96 KB rounds to 1024.0 and becomes 1.0 MB; past GB nothing follows, so 2048 GB stays
    // "2048.0 GB".
    while (unit < lastUnit && std::round(value * 10.0) >= 1024.0 * 10.0) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2%3").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]), QLatin1String(suffix));
}

} // namespace

QString formatByteSize(qint64 bytes)
{
    return formatScaled(double(bytes), "");
}

QString formatByteRate(double bytesPerSecond)
{
    return formatScaled(bytesPerSecond, "/s");
}
