#include "standinclient.h"

#include <QFile>
#include <QFileInfo>

#include "testfiles.h"

namespace StandInClient {

namespace {

QString recordPath(const QString &path)
{
    return QFileInfo(path).absolutePath() + QStringLiteral("/record");
}

} // namespace

bool install(const QString &path)
{
    // Shell built-ins only, so that it runs whatever PATH it inherits.
    return TestFiles::writeFile(path, "#!/bin/sh\n"
                                      "{\n"
                                      "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                      "  printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
                                      "  printf 'end\\n'\n"
                                      "} >> \"${0%/*}/record\"\n")
           && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

Record read(const QString &path)
{
    Record record;
    QFile file(recordPath(path));
    // No file yet means not started: complete stays false, which lets callers poll.
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The script appends, so a second start adds its arguments to those of the first.
    for (const QByteArray &line : lines) {
        if (line.startsWith("arg="))
            record.arguments << QString::fromUtf8(line.mid(4));
        else if (line.startsWith("cwd="))
            record.workingFolder = QString::fromUtf8(line.mid(4));
        else if (line == "end")
            record.complete = true;
    }
    return record;
}

} // namespace StandInClient
