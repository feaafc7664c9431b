#pragma once

#include <QLoggingCategory>

// The http area's log lines: category "zel.http", for QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
