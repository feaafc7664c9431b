/*
 * Reads resources out of a PE image by walking its bytes directly, without any Windows call.
 * peResources finds the resource root through the headers and section table, then Reader descends
 * the three-level tree and copies each leaf's data. The other entry points take bytes already in
 * memory: peVersionInfo parses a version block recursively, while icoImages and groupIconImages
 * follow icon directories. All of them read numbers through word and dword, which yield zero past
 * the end of the data.
 */
#include "peresources.h"

#include <QFile>

namespace {

// Little-endian read; bytes 34 12 give 0x1234. Out-of-range positions give 0, so callers can read
// header fields before checking the data's length.
quint16 word(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 2 > data.size())
        return 0;
    return quint16(quint8(data[int(at)]) | quint8(data[int(at + 1)]) << 8);
}

quint32 dword(const QByteArray &data, qint64 at)
{
    return word(data, at) | quint32(word(data, at + 2)) << 16;
}

// Maps a range of loaded addresses to the place in the file where its bytes start.
struct Section
{
    quint32 address;
    quint32 size;
    quint32 offset;
};

// Keeps a reference to the file's bytes, so the array must outlive the reader. Name and
// subdirectory offsets in the tree count from the root, itself a file offset.
class Reader
{
public:
    Reader(const QByteArray &file, const QList<Section> &sections, qint64 root)
        : m_file(file), m_sections(sections), m_root(root)
    {
    }

    // Walks a directory of the tree; level 0 types, 1 names, 2 languages.
    bool walk(qint64 directory, int level, PeResource current, QList<PeResource> *out, QString *error)
    {
        // The level limit also ends the recursion when a directory points back to itself or a
        // parent.
        if (level > 2 || directory + 16 > m_file.size()) {
            *error = QStringLiteral("resource directory outside the file");
            return false;
        }
        // Named and numbered entries have separate counts but lie in one run of 8-byte records
        // after the 16-byte header.
        const int entries = word(m_file, directory + 12) + word(m_file, directory + 14);
        for (int i = 0; i < entries; ++i) {
            const qint64 entry = directory + 16 + 8 * i;
            const quint32 name = dword(m_file, entry);
            const quint32 target = dword(m_file, entry + 4);
            PeResource next = current;
            if (level == 0)
                next.type = int(name & 0x7FFFFFFF);
            else if (level == 1 && (name & 0x80000000u)) {
                // A set high bit means the rest is an offset to a length-prefixed UTF-16 name; the
                // id then stays -1.
                const qint64 at = m_root + (name & 0x7FFFFFFF);
                const int length = word(m_file, at);
                next.name = QString::fromUtf16(reinterpret_cast<const ushort *>(m_file.constData() + at + 2),
                                               int(qMin<qint64>(length, (m_file.size() - at - 2) / 2)));
            } else if (level == 1)
                next.id = int(name);
            else
                next.language = int(name);
            // The high bit here marks a subdirectory; without it the target is a leaf describing
            // data.
            if (target & 0x80000000u) {
                if (!walk(m_root + (target & 0x7FFFFFFF), level + 1, next, out, error))
                    return false;
                continue;
            }
            const qint64 leaf = m_root + target;
            // Unlike the tree's other offsets, a leaf's data position is a loaded address and must
            // go through the section table.
            const qint64 data = fileOffset(dword(m_file, leaf));
            const quint32 size = dword(m_file, leaf + 4);
            if (data < 0 || data + size > m_file.size()) {
                *error = QStringLiteral("resource data outside the file");
                return false;
            }
            next.data = m_file.mid(int(data), int(size));
            out->append(next);
        }
        return true;
    }

    // With a section at address 0x2000, size 0x1000 and offset 0x600, address 0x2010 gives 0x610.
    // An address in no section gives -1.
    qint64 fileOffset(quint32 address) const
    {
        for (const Section &section : m_sections) {
            if (address >= section.address && address < section.address + section.size)
                return qint64(section.offset) + (address - section.address);
        }
        return -1;
    }

private:
    const QByteArray &m_file;
    QList<Section> m_sections;
    qint64 m_root;
};

QString versionText(quint32 high, quint32 low)
{
    return QStringLiteral("%1.%2.%3.%4").arg(high >> 16).arg(high & 0xFFFF).arg(low >> 16).arg(low & 0xFFFF);
}

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
qint64 aligned(qint64 at)
{
    return (at + 3) & ~qint64(3);
}

// One node of a version resource: its key, value and children.
void versionNode(const QByteArray &data, qint64 at, qint64 end, PeVersionInfo *info)
{
    // The loop steps through siblings and recursion handles children; all strings land in one map,
    // where a repeated key keeps the last value.
    while (at + 6 <= end) {
        const int length = word(data, at);
        const int valueLength = word(data, at + 2);
        const int type = word(data, at + 4);
        // A length below the 6-byte header would keep the loop from advancing properly; stopping
        // here keeps what was already found.
        if (length < 6 || at + length > end)
            return;
        qint64 cursor = at + 6;
        QString key;
        while (cursor + 2 <= at + length && word(data, cursor) != 0) {
            key += QChar(word(data, cursor));
            cursor += 2;
        }
        cursor = aligned(cursor + 2);
        // Text values give their length in 16-bit characters, binary ones in bytes.
        const qint64 valueBytes = type == 1 ? valueLength * 2 : valueLength;
        if (key == QLatin1String("VS_VERSION_INFO")) {
            if (dword(data, cursor) == 0xFEEF04BDu && valueBytes >= 52) {
                info->valid = true;
                info->fileVersion = versionText(dword(data, cursor + 8), dword(data, cursor + 12));
                info->productVersion = versionText(dword(data, cursor + 16), dword(data, cursor + 20));
            }
        } else if (type == 1 && valueLength > 0) {
            QString value;
            for (qint64 c = cursor; c + 2 <= cursor + valueBytes && word(data, c) != 0; c += 2)
                value += QChar(word(data, c));
            info->strings.insert(key, value);
        }
        const qint64 children = aligned(cursor + valueBytes);
        if (children < at + length)
            versionNode(data, children, at + length, info);
        at = aligned(at + length);
    }
}

} // namespace

QList<PeResource> peResources(const QString &path, QString *error)
{
    QString reason;
    QList<PeResource> resources;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot open ") + path;
    } else {
        const QByteArray bytes = file.readAll();
        const qint64 header = dword(bytes, 0x3C);
        // A file too short for the header offset reads it as 0, where "MZ" fails the second
        // comparison.
        if (!bytes.startsWith("MZ") || bytes.mid(int(header), 4) != QByteArray("PE\0\0", 4)) {
            reason = QStringLiteral("not a PE image");
        } else {
            const int sectionCount = word(bytes, header + 6);
            const int optionalSize = word(bytes, header + 20);
            const qint64 optional = header + 24;
            const quint16 magic = word(bytes, optional);
            // The 64-bit optional header (magic 0x20B) is 16 bytes longer before its data
            // directories; the resource directory is the third 8-byte entry.
            const qint64 directories = optional + (magic == 0x20B ? 112 : 96);
            const quint32 resourceAddress = dword(bytes, directories + 2 * 8);
            QList<Section> sections;
            for (int i = 0; i < sectionCount; ++i) {
                const qint64 section = optional + optionalSize + 40 * i;
                sections.append({dword(bytes, section + 12), qMax(dword(bytes, section + 8), dword(bytes, section + 16)),
                                 dword(bytes, section + 20)});
            }
            // This first reader only maps the root's address, which does not depend on its own
            // root of 0.
            Reader reader(bytes, sections, 0);
            const qint64 root = reader.fileOffset(resourceAddress);
            if (resourceAddress == 0 || root < 0)
                reason = QStringLiteral("no resource section");
            else
                Reader(bytes, sections, root).walk(root, 0, PeResource(), &resources, &reason);
        }
    }
    // A walk that fails midway may have appended resources already; they are dropped so an error
    // never comes with a partial list.
    if (!reason.isEmpty())
        resources.clear();
    if (error)
        *error = reason;
    return resources;
}

PeVersionInfo peVersionInfo(const QByteArray &resource)
{
    PeVersionInfo info;
    versionNode(resource, 0, resource.size(), &info);
    return info;
}

QList<QByteArray> icoImages(const QByteArray &icoFile)
{
    QList<QByteArray> images;
    if (word(icoFile, 0) != 0 || word(icoFile, 2) != 1)
        return images;
    for (int i = 0; i < word(icoFile, 4); ++i) {
        // The second entry starts at 22, with its image's size at 30 and file offset at 34.
        const qint64 entry = 6 + 16 * i;
        images.append(icoFile.mid(int(dword(icoFile, entry + 12)), int(dword(icoFile, entry + 8))));
    }
    return images;
}

QList<QByteArray> groupIconImages(const QList<PeResource> &resources, const PeResource &group)
{
    QList<QByteArray> images;
    for (int i = 0; i < word(group.data, 4); ++i) {
        const int id = word(group.data, 6 + 14 * i + 12);
        // The first icon with the id wins, whatever its language; an id without a match adds
        // nothing, so the result can be shorter than the group's count.
        for (const PeResource &resource : resources) {
            if (resource.type == PeIcon && resource.id == id) {
                images.append(resource.data);
                break;
            }
        }
    }
    return images;
}
