#pragma once

#include <QLoggingCategory>

// The command area's log lines: category "zel.command", for QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcCommand)
