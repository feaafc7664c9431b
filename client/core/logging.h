#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The client's message handler. Every line, with its secrets hidden and its
// control characters escaped, goes to the toolkit's own output (standard
// error, in its message pattern) and, once the file is started, to the log
// file with time, level and category. The
// categories (zel.core, zel.window, ...) obey QT_LOGGING_RULES, since the
// toolkit drops a disabled line before any handler sees it.
namespace Logging {

// The category of the pages' own lines (their console): they take a bounded
// share of the log file, as do the engine's own console lines ("js").
constexpr char pageCategoryName[] = "zel.page";

// Installs the handler; lines from then on are kept for the file.
void install();
// Starts the log file in the folder, with the lines kept since install();
// false when file logging is off (one line on standard error said why).
bool startFile(const QString &folder);
// Writes what is queued and closes the file; later lines go to standard
// error only.
void stopFile();

// The current log file, empty before startFile().
QString filePath();
bool fileWorking();

// A line as the file holds it.
QByteArray fileLine(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace Logging
