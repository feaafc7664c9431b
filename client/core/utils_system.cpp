/*
 * Describes the machine: system name and version, memory size and a hardware address. The version
 * is asked for at each call and feeds the name lookup. The name, memory and address are kept in
 * function-local statics after the first call that finds them, and an address that came out empty
 * is looked for again next time.
 */
#include "utils.h"

#include <QNetworkInterface>

#include <cstdio>

#include "utils_p.h"
#include "zel/platform/system.h"

QString osVersionNameFor(const QString &version)
{
    static const struct {
        const char *prefix;
        const char *name;
    } table[] = {
        {"5.1", "Windows XP"},
        {"5.2", "Windows XP 64-Bit Edition"},
        {"6.0", "Windows Vista"},
        {"6.1", "Windows 7"},
        {"6.2", "Windows 8"},
        {"6.3", "Windows 8.1"},
        {"10.0", "Windows 10"},
    };
    for (const auto &entry : table) {
        // A prefix is enough, so "6.1.7601" also finds the "6.1" entry.
        if (version.startsWith(QLatin1String(entry.prefix)))
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("Windows-Unknown");
}

QString Utils::getOsVersionName()
{
    static QString name;
    if (name.isEmpty())
        name = osVersionNameFor(getOsVersionNumber());
    return name;
}

QString Utils::getOsVersionNumber()
{
    unsigned major = 0;
    unsigned minor = 0;
    if (!zel::platform::workstationVersion(major, minor)) {
        // Whatever the failed call left behind is dropped. The text becomes "0.0", which matches
        // no table entry and so names the system "Windows-Unknown".
        major = 0;
        minor = 0;
    }
    char buffer[128];
    // Just the low 16 bits of each part are printed, so neither cast can turn negative.
    std::snprintf(buffer, sizeof buffer, "%d.%d",
                  static_cast<int>(major & 0xFFFFu), static_cast<int>(minor & 0xFFFFu));
    return QString::fromLocal8Bit(buffer);
}

QString Utils::getPhysicalMemory()
{
    static QString memory;
    // For example, a total of 8589934592 gives "8192MB".
    if (memory.isEmpty())
        memory = QString::number(zel::platform::totalPhysicalMemory() / 1048576u) + QLatin1String("MB");
    return memory.trimmed();
}

QString Utils::getMacAddress()
{
    static QString address;
    if (address.isEmpty()) {
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : interfaces) {
            const auto flags = iface.flags();
            if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
                && !flags.testFlag(QNetworkInterface::IsLoopBack)) {
                // The first interface that passes the flags ends the search.
                address = iface.hardwareAddress();
                break;
            }
        }
    }
    return address;
}
