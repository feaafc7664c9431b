#pragma once

#include <QString>

namespace zel {
namespace platform {
class OpenedInstaller;
}
}

// The installer check: the MD5 digest of "file_md5" and, with an update key
// built in, the signature "file_sig", both over the bytes of the one held
// file that is then started.
namespace InstallerSignature {

// True when the build carries an update key.
bool keyBuiltIn();

// Writes the debug line of an update check without a key.
void noteUncheckedUpdates();

// Reads the held installer once, from its start to its end. True when the
// MD5 digest of those bytes, as lower-case hexadecimal text, equals `fileMd5`
// exactly and, with a key built in, `fileSig` is a valid signature of the same
// bytes (without a key it is not looked at). Otherwise false and a debug line
// that says why; `path` names the file in it.
bool verify(zel::platform::OpenedInstaller &installer, const QString &fileMd5, const QString &fileSig,
            const QString &path);

} // namespace InstallerSignature
