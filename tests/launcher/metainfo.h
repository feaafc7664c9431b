#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

// The AppStream metainfo of an install: the one file in share/metainfo/ and
// what a software centre takes from it.
struct Metainfo {
    QString path;  // empty: not exactly one metainfo file
    QString fileId; // the file name without ".metainfo.xml"
    QString id;
    QString name;
    QString summary;
    // The translations, by xml:lang.
    QMap<QString, QString> localizedNames;
    QMap<QString, QString> localizedSummaries;
    QString launchable;
    QString homepage;
    QStringList images;
    QStringList releases; // versions, newest first
    QString error;
};

inline Metainfo readMetainfo(const QString &shareFolder)
{
    Metainfo info;
    const QString suffix = QStringLiteral(".metainfo.xml");
    const QDir folder(shareFolder + QStringLiteral("/metainfo"));
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
    if (files.size() != 1 || !files.first().endsWith(suffix)) {
        info.error = QStringLiteral("share/metainfo holds %1").arg(files.join(QStringLiteral(", ")));
        return info;
    }
    info.path = folder.filePath(files.first());
    info.fileId = files.first().chopped(suffix.size());

    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.error = file.errorString();
        return info;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        const QString lang = xml.attributes().value(QLatin1String("xml:lang")).toString();
        if (name == QLatin1String("id")) {
            info.id = xml.readElementText();
        } else if (name == QLatin1String("name")) {
            (lang.isEmpty() ? info.name : info.localizedNames[lang]) = xml.readElementText();
        } else if (name == QLatin1String("summary")) {
            (lang.isEmpty() ? info.summary : info.localizedSummaries[lang]) = xml.readElementText();
        } else if (name == QLatin1String("launchable")
                   && xml.attributes().value(QLatin1String("type")) == QLatin1String("desktop-id")) {
            info.launchable = xml.readElementText();
        } else if (name == QLatin1String("url")
                   && xml.attributes().value(QLatin1String("type")) == QLatin1String("homepage")) {
            info.homepage = xml.readElementText();
        } else if (name == QLatin1String("image")) {
            info.images << xml.readElementText();
        } else if (name == QLatin1String("release")) {
            info.releases << xml.attributes().value(QLatin1String("version")).toString();
        }
    }
    if (xml.hasError())
        info.error = xml.errorString();
    return info;
}
