#pragma once

#include <QFile>
#include <QString>

// Every install from the build tree, cpack's too, rewrites its
// install_manifest.txt. A test that installs keeps the developer's own copy
// and puts it back when it ends, so that uninstalling an install made by
// hand still works after the suite ran.
class ManifestGuard
{
public:
    explicit ManifestGuard(const QString &path)
        : m_path(path)
    {
        QFile file(m_path);
        m_existed = file.open(QIODevice::ReadOnly);
        if (m_existed)
            m_content = file.readAll();
    }

    ~ManifestGuard()
    {
        if (!m_existed) {
            QFile::remove(m_path);
            return;
        }
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(m_content);
    }

    ManifestGuard(const ManifestGuard &) = delete;
    ManifestGuard &operator=(const ManifestGuard &) = delete;

private:
    QString m_path;
    QByteArray m_content;
    bool m_existed = false;
};
