#pragma once

#include <QString>

// The update key's side of the installer check: with a key built in, an
// installer starts only when its "file_sig" holds for the file's bytes.
namespace InstallerSignature {

// True when the build carries an update key.
bool keyBuiltIn();

// Writes the debug line of an update check without a key.
void noteUncheckedUpdates();

// Without a key: true, the signature is not looked at. With one: true only
// when `fileSig` is a valid signature of the file; otherwise false and a
// debug line that says why.
bool holds(const QString &path, const QString &fileSig);

} // namespace InstallerSignature
