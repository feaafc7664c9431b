#pragma once

#include <QLoggingCategory>

// The core area's log lines: category "zel.core", for QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcCore)
