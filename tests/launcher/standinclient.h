#pragma once

#include <QString>
#include <QStringList>

// A stand-in for the client: a script at the client's path that records how
// it was started (its arguments and working folder) in "record" beside it.
namespace StandInClient {

// Writes the stand-in as the executable file path; false on failure.
bool install(const QString &path);

struct Record {
    bool complete = false;
    QStringList arguments;
    QString workingFolder;
};

// What the stand-in at path recorded; incomplete until it has finished.
Record read(const QString &path);

} // namespace StandInClient
