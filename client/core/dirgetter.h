#pragma once

#include <QObject>
#include <QString>

// The client's folders, built from the toolkit's standard locations.
class DirGetter : public QObject
{
    Q_OBJECT

public:
    explicit DirGetter(QObject *parent = nullptr);

    QString getConfigDir() const;
    // The user's own configuration folder (XDG_CONFIG_HOME/Zel here); empty
    // when the platform names none.
    QString getUserConfigDir() const;
    QString getDataDir() const;
    // Where offered updates are downloaded, without a trailing "/". Windows:
    // the data folder's "update", where the installer also leaves its failure
    // note. Elsewhere the cache folder's "Zel/update" (XDG_CACHE_HOME, else
    // ~/.cache): a cache, not a visible folder in the home. Empty when the
    // platform names no such folder.
    QString getUpdateDir() const;
    // The update folder of the clients before it moved to the cache: the data
    // folder's "update" on every system.
    QString getOldUpdateDir() const;
    QString getLogDir() const;
    QString dataFolderName() const;
};
