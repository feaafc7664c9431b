#pragma once

#include <QLoggingCategory>

// The update area's log lines: category "zel.update", for QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
