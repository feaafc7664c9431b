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
    QString getLogDir() const;
    QString dataFolderName() const;
};
