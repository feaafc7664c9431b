#pragma once

#include <QString>

// The update dialog's one unit system for sizes and speeds: binary kilo-,
// mega- and gigabytes with one decimal ("0.5 KB", "6.4 KB", "23.7 MB/s").
// Below a kilobyte the figure is a fraction of one, so that a slow line and
// a fast one read in the same units. The unit is picked after rounding:
// 1048575 bytes read "1.0 MB", never "1024.0 KB".
QString formatByteSize(qint64 bytes);
QString formatByteRate(double bytesPerSecond);
