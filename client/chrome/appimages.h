#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QVector>

// Loads an image from the program folder; the path starts with "/". On a
// screen scaled above 1 the drawing for that scale ("name@2x.png") is taken
// where there is one, with its device pixel ratio set, so it stays sharp.
QPixmap loadAppPixmap(const QString &path);

// The sizes of the square application icon: the hicolor theme's fixed sizes.
QVector<int> appIconSizes();

// The square application icon, from "/app-res/img/app_icon_<N>.png" of the
// program folder in every size of appIconSizes(); a missing size is left out.
QIcon loadAppIcon();
