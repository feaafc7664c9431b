#pragma once

#include <QString>

// A new version that the installer left in "pending" beside the program
// (the old client was running then) is put in place by the launcher before
// the client starts. A client started directly rather than through the
// launcher hands over to it and ends, so that it is the new version that
// runs. The launcher marks the client it starts afterwards, so that the two
// never hand over in a loop while the version cannot be put in place.
namespace PendingHandOver {

// True when a complete pending version waits in the program folder and this
// start was not already handed over.
bool waiting(const QString &programFolder);

// The version that waits in the program folder's "pending" ("version=" in
// its marker), or empty when none is complete. An offer of that version is
// installed already: it needs no second download and install.
QString waitingVersion(const QString &programFolder);

// Starts the program folder's launcher, detached, marked as a hand-over.
// False (with a debug line) when it cannot be started: the client then runs.
bool start(const QString &programFolder);

} // namespace PendingHandOver
