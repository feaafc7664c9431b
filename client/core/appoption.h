#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

// Reads and writes the options in "config.json" beside the program. Where the
// program folder is not the user's to write (a system install, or no write
// access), that file only gives the deployment's defaults: the user's own
// config.json in the user's configuration folder is read over it and takes
// every write. Every instance works on the same process-wide tables.
class AppOption : public QObject
{
    Q_OBJECT

public:
    explicit AppOption(QObject *parent = nullptr);

    static void init();

    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    // "dev_en_on" reads "1" (in any case): the service's test environment.
    static bool testEnvironmentSelected();

    // The file in use: the program folder's, or the user's own.
    static QJsonObject readFile();
    static bool writeFile(const QJsonObject &options);
    static QString filePath();
    // One option is a few bytes; a deployment's file with comments of its
    // own stays far below this. A larger file is not read.
    static constexpr qint64 maxFileBytes = 64 * 1024;

    static QString programFilePath();
    static QString userFilePath();
    // True when the options live in the user's own file.
    static bool userFileInUse();
    // Folders that a package manager or an administrator owns: never
    // written, whoever runs the program (root included).
    static bool isSystemFolder(const QString &path);
};
