#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// What a Windows program or DLL carries in its resource section, read from
// the file as Windows' loader finds it (the resource data directory of the
// PE header, mapped through the section table).
struct PeResource
{
    int type = 0;
    int id = -1; // -1: a named resource
    QString name;
    int language = 0;
    QByteArray data;
};

// Every resource of the file; empty, with the reason in *error, when the
// file is no PE image or its resource tree leaves the file.
QList<PeResource> peResources(const QString &path, QString *error = nullptr);

// The resources' common types.
enum PeResourceType { PeIcon = 3, PeGroupIcon = 14, PeVersion = 16, PeManifest = 24 };

// A version resource: the fixed part's versions as "a.b.c.d" and the
// strings of its string tables.
struct PeVersionInfo
{
    bool valid = false;
    QString fileVersion;
    QString productVersion;
    QMap<QString, QString> strings;
};
PeVersionInfo peVersionInfo(const QByteArray &resource);

// The images of an icon file, and those a group-icon resource names, in
// their order, each image's bytes as stored.
QList<QByteArray> icoImages(const QByteArray &icoFile);
QList<QByteArray> groupIconImages(const QList<PeResource> &resources, const PeResource &group);
