#pragma once

#include <QString>

#include "aboutwidget.h"

// What the About prompt shows: the build, what it runs on, the service's
// origins in use and where the log is.
namespace AboutInfo {

AboutWidget::Rows rows();

// "Qt WebEngine 5.15.13, Chromium 87.0.4280.144" from an engine's user agent;
// the engine version this was built with when the text names none.
QString engineVersion(const QString &userAgent);

} // namespace AboutInfo
