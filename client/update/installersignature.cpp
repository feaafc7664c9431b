#include "installersignature.h"

#include <QCryptographicHash>
#include <QDebug>

#include <vector>

#include "updatekey.h"
#include "updatelog.h"
#include "updatesignature.h"
#include "utils.h"
#include "zel/platform/installer.h"

namespace InstallerSignature {

bool keyBuiltIn()
{
    return builtInUpdateKey()[0] != '\0';
}

void noteUncheckedUpdates()
{
    if (!keyBuiltIn())
        qCDebug(lcUpdate) << "Updater: no update key built in, updates are not signature-checked";
}

bool verify(zel::platform::OpenedInstaller &installer, const QString &fileMd5, const QString &fileSig,
            const QString &path)
{
    const bool keyed = keyBuiltIn();
    zel::update::SignatureVerifier signature;
    if (keyed) {
        if (fileSig.isEmpty()) {
            qCWarning(lcUpdate) << "UpdateWidget: the offer carries no file_sig, installer refused:" << path;
            return false;
        }
        const auto ready = signature.begin(builtInUpdateKey(), fileSig.toStdString());
        if (ready != zel::update::SignatureCheck::Ok) {
            qCWarning(lcUpdate) << "UpdateWidget: installer signature refused:" << zel::update::describe(ready) << path;
            return false;
        }
    }

    // One pass: the digest and the signature see the same bytes.
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::vector<unsigned char> piece(zel::update::readPieceBytes);
    long long got;
    while ((got = installer.read(piece.data(), piece.size())) > 0) {
        md5.addData(reinterpret_cast<const char *>(piece.data()), int(got));
        signature.update(piece.data(), std::size_t(got));
    }
    if (got < 0) {
        qCDebug(lcUpdate) << "UpdateWidget: installer cannot be read:" << path;
        return false;
    }

    if (!Utils::md5Matches(md5.result(), fileMd5)) {
        qCDebug(lcUpdate) << "UpdateWidget: installer digest does not match:" << path;
        return false;
    }
    if (keyed) {
        const auto result = signature.finish();
        if (result != zel::update::SignatureCheck::Ok) {
            qCWarning(lcUpdate) << "UpdateWidget: installer signature refused:" << zel::update::describe(result) << path;
            return false;
        }
    }
    return true;
}

} // namespace InstallerSignature
