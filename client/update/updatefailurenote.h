#pragma once

#include <QString>

// What a silent update that failed leaves for the client's next start: the
// installer cannot tell anyone itself (nobody watches it), so it writes
// "update_failed.txt" ("version=", "code=" lines) into the update folder
// (DirGetter::getUpdateDir), beside the installer it was started from.
namespace UpdateFailureNote {

struct Failure {
    QString version;
    // The installer's exit code: 3 no usable install folder, 5 its files
    // could not be written (a full disk), 6 the launcher could not put the
    // new version in place (it tries again at the next start); 4 from older
    // installers, which
    // waited for the client to end; 0 when the note does not say.
    int code = 0;
};

// The note's path in the given update folder.
QString notePath(const QString &updateFolder);

// Reads and removes the note. False when there is none; a note that says
// nothing readable still reports a failure (with code 0).
bool take(const QString &updateFolder, Failure *failure);

// The student's text for a failure.
QString message(const Failure &failure);

} // namespace UpdateFailureNote
