#include "installersignature.h"

#include <QCryptographicHash>
#include <QDebug>

#include <vector>

#include "updatekey.h"
#include "updatesignature.h"
#include "zel/platform/installer.h"

namespace InstallerSignature {

bool keyBuiltIn()
{
    return builtInUpdateKey()[0] != '\0';
}

void noteUncheckedUpdates()
{
    if (!keyBuiltIn())
        qDebug() << "Updater: no update key built in, updates are not signature-checked";
}

bool verify(zel::platform::OpenedInstaller &installer, const QString &fileMd5, const QString &fileSig,
            const QString &path)
{
    const bool keyed = keyBuiltIn();
    zel::update::SignatureVerifier signature;
    if (keyed) {
        if (fileSig.isEmpty()) {
            qWarning() << "UpdateWidget: the offer carries no file_sig, installer refused:" << path;
            return false;
        }
        const auto ready = signature.begin(builtInUpdateKey(), fileSig.toStdString());
        if (ready != zel::update::SignatureCheck::Ok) {
            qWarning() << "UpdateWidget: installer signature refused:" << zel::update::describe(ready) << path;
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
        qDebug() << "UpdateWidget: installer cannot be read:" << path;
        return false;
    }

    if (QString::fromLatin1(md5.result().toHex()) != fileMd5) {
        qDebug() << "UpdateWidget: installer digest does not match:" << path;
        return false;
    }
    if (keyed) {
        const auto result = signature.finish();
        if (result != zel::update::SignatureCheck::Ok) {
            qWarning() << "UpdateWidget: installer signature refused:" << zel::update::describe(result) << path;
            return false;
        }
    }
    return true;
}

} // namespace InstallerSignature
