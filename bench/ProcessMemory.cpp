/*
 * Reads one numeric field of the kernel's status text for this process.
 */
#include "ProcessMemory.h"

#include <QByteArray>
#include <QFile>

namespace {

qint64 statusField(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = name + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS:    5124 kB" is cut to "5124 kB", and its first word gives 5124.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    // The file was read but has no such field.
    return -1;
}

} // namespace

namespace ProcessMemory {

qint64 peakResidentKiB()
{
    return statusField("VmHWM");
}

qint64 residentKiB()
{
    return statusField("VmRSS");
}

} // namespace ProcessMemory
