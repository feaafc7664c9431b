#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

class QWidget;

// The members of Utils that need Qt Gui or Widgets; the rest are in core's
// utils.h. Under "no caller in the client" they are kept complete, but
// nothing in client/ calls them.
namespace Utils {

// Text and fonts (utils_text.cpp); no caller in the client:
QString elideText(const QString &text, const QFont &font, bool &elided, int maxWidth);
QFont loadFont(const QString &fontFile, const QString &family);

// Images and windows (utils_images.cpp)
// the main window's quit prompt and the update check's browser prompt:
void adjustToParentCenter(QWidget *widget, QWidget *reference, int dx, int dy);
// no caller in the client:
void adjustToParentBottomRight(QWidget *widget, QWidget *reference, int dx, int dy);
QColor averageColor(const QImage &image);
QImage makeBackgroundImage(const QImage &image);
QImage setImageAlpha(const QImage &image, int alpha);
QImage composeWithLogo(const QImage &image, int top, int bottom, int left, int right);
QImage scaleImageWithin(const QImage &image, int maxWidth, int maxHeight);
QSize fitSize(const QSize &size, const QSize &bound);
QImage overlayCenter(const QImage &base, const QImage &overlay);
QImage captureDesktop(int x, int y, int width, int height);
QImage grabWidget(QWidget *widget, int x, int y, int width, int height);

} // namespace Utils
