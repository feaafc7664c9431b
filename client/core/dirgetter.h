#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVector>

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

// Loads an image from the program folder; the path starts with "/". On a
// screen scaled above 1 the drawing for that scale ("name@2x.png") is taken
// where there is one, with its device pixel ratio set, so it stays sharp.
QPixmap loadAppPixmap(const QString &path);

// The sizes of the square application icon: the hicolor theme's fixed sizes.
QVector<int> appIconSizes();

// The square application icon, from "/app-res/img/app_icon_<N>.png" of the
// program folder in every size of appIconSizes(); a missing size is left out.
QIcon loadAppIcon();
