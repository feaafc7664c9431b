#!/usr/bin/env python3
"""Puts the client's debug lines into their area's logging category.

qDebug(), qInfo(), qWarning() and qCritical() in client/<area>/*.cpp become
qCDebug(lc<Area>) and so on (the text of each line stays as it is), and the
file gets the area's "<area>log.h". Run it again after a merge that brought
new lines; a file without such calls is left alone.

    tools/log-categories/convert.py [source-root]
"""
import pathlib
import re
import sys

AREAS = ["core", "chrome", "http", "command", "update", "window"]
# The log's own machinery and the category definitions.
SKIP = {"logging.cpp", "logfile.cpp", "logredaction.cpp"}
CALL = re.compile(r"\bq(Debug|Info|Warning|Critical)\((\s*\))?")


def convert(path, area):
    text = path.read_text(encoding="utf-8")
    category = "lc" + area.capitalize()

    def replace(match):
        level, empty = match.group(1), match.group(2)
        if empty:
            return "qC%s(%s)" % (level, category)
        return "qC%s(%s, " % (level, category)

    lines = text.split("\n")
    shift = 0
    for i, line in enumerate(lines):
        if shift:
            # The arguments of a printf-style call stay under its first one.
            lines[i] = " " * shift + line
            if line.rstrip().endswith(";"):
                shift = 0
            continue
        converted_line = CALL.sub(replace, line)
        if converted_line != line and not converted_line.rstrip().endswith(";"):
            formatted = [m for m in CALL.finditer(line) if not m.group(2)]
            if formatted:
                shift = len(category) + 3
        lines[i] = converted_line
    converted = "\n".join(lines)
    if converted == text:
        return False
    header = '#include "%slog.h"' % area
    if header not in converted:
        converted = add_include(converted, header)
    path.write_text(converted, encoding="utf-8")
    return True


def add_include(text, header):
    lines = text.split("\n")
    includes = [i for i, line in enumerate(lines) if line.startswith("#include")]
    # The file's own header comes first (utils_json.cpp's is utils.h), and a
    # form's generated header right after it.
    local = [i for i in includes[1:]
             if lines[i].startswith('#include "') and not lines[i].startswith('#include "ui_')]
    if local:
        # In order among the project's own headers.
        at = next((i for i in local if lines[i] > header), local[-1] + 1)
        lines.insert(at, header)
    else:
        last = includes[-1]
        lines[last + 1:last + 1] = ["", header]
    return "\n".join(lines)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    for area in AREAS:
        for path in sorted((root / "client" / area).glob("*.cpp")):
            if path.name in SKIP or path.name == area + "log.cpp":
                continue
            if convert(path, area):
                print(path)


if __name__ == "__main__":
    main()
