#pragma once

#include <QString>

// Text from outside (a page's console, a server's reason phrase) as a log
// line may hold it: it can neither start a line of its own nor move the
// terminal's cursor, and it has a bound.
namespace LogText {

// Longest outside text one line carries, in UTF-8 bytes.
constexpr int maxOutsideBytes = 2048;

// Control characters (C0, DEL, C1, the line and paragraph separators and the
// direction overrides) written as \n, \r, \t, \xHH or \u{HHHH}; everything
// else as it is. Used on every line the client writes.
QString escaped(const QString &text);

// The text escaped, in double quotes (a quote or backslash inside is
// escaped too), cut to maxBytes of UTF-8 with the count of what was left
// out: "...\"" (+N bytes).
QString quoted(const QString &text, int maxBytes = maxOutsideBytes);

} // namespace LogText
