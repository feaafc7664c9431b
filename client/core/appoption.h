#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

// Reads and writes the options in "config.json" beside the program. Every
// instance works on the same process-wide tables.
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

    static QJsonObject readFile();
    static bool writeFile(const QJsonObject &options);

    static QString filePath();
};
