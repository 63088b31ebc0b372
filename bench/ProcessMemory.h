#pragma once

#include <QtGlobal>

// Resident memory of this process, from /proc/self/status, in KiB (-1 when unreadable).
namespace ProcessMemory {
qint64 peakResidentKiB();      // VmHWM: the highest resident size so far
qint64 residentKiB();          // VmRSS: the resident size now
}
