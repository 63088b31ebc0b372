/*
 * Looks through the writable memory of the running process for runs of a masked secret and tells
 * where they lie. A walker reads the kernel's list of mappings and hands each writable region, in
 * overlapping chunks, to a callback. The search for pieces and the check for a login state are two
 * such callbacks, the second taking an address as the first reports it. They share no state
 * between calls: each walk opens, maps and releases what it needs. Where the walk cannot start,
 * the callback is not called, so the result is empty or false.
 */
#include "OwnMemory.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>

namespace {

constexpr qsizetype chunkSize = 4 << 20;
// 256 bytes hold 128 UTF-16 characters, so a run starting on the last byte of a chunk can still be
// compared to its end.
constexpr qsizetype overlap = 256;   // longer than any secret searched, in UTF-16

// Calls `visit` with the writable memory of this process, chunk by chunk (each followed by
// `overlap` bytes of what comes next, where there is more), copied into a buffer of its own
// that is left out of the search.
void forEachChunk(const std::function<void(quint64 address, const unsigned char* bytes, qsizetype size,
                                           qsizetype searchable)>& visit)
{
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (mem < 0 || !maps.open(QIODevice::ReadOnly)) {
        if (mem >= 0)
            close(mem);
        return;
    }
    const QList<QByteArray> lines = maps.readAll().split('\n');
    void* buffer = mmap(nullptr, chunkSize + overlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) {
        close(mem);
        return;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    const quint64 own = quint64(reinterpret_cast<quintptr>(buffer));
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The second field holds the permissions. The empty piece after the last newline has a
        // single field and drops out here too.
        if (fields.size() < 2 || !fields[1].startsWith("rw"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quint64 from = range.value(0).toULongLong(nullptr, 16);
        const quint64 to = range.value(1).toULongLong(nullptr, 16);
        if (from == own || to <= from)
            continue;
        // A region of 5 MiB is read as 4 MiB + 256 bytes, then as the remaining 1 MiB. A failed
        // read gives up this region only.
        for (quint64 at = from; at < to; at += chunkSize) {
            const qsizetype wanted = qsizetype(qMin<quint64>(chunkSize + overlap, to - at));
            const ssize_t got = pread(mem, bytes, size_t(wanted), off_t(at));
            if (got <= 0)
                break;
            // Starts are sought in the first chunkSize bytes only; those in the overlap belong to
            // the next chunk.
            visit(at, bytes, qsizetype(got), qMin<qsizetype>(qsizetype(got), chunkSize));
        }
    }
    // The buffer may hold pieces of the secret copied from elsewhere. A plain memset before munmap
    // could be optimized away.
    explicit_bzero(bytes, chunkSize + overlap);
    munmap(buffer, chunkSize + overlap);
    close(mem);
}

// Gives exactly `size` bytes or an empty array. Going through pread makes a wild address a failed
// read instead of a crash.
QByteArray readAt(quint64 address, qsizetype size)
{
    QByteArray bytes(size, '\0');
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return {};
    const ssize_t got = pread(mem, bytes.data(), size_t(size), off_t(address));
    close(mem);
    return got == size ? bytes : QByteArray();
}

} // namespace

// Half of 26 and half of 10 are added, so a second turn comes back: 'a' gives 'n' and 'n' gives
// 'a', '7' gives '2' and '2' gives '7'.
char OwnMemory::unmasked(char c)
{
    if (c >= 'a' && c <= 'z')
        return char('a' + (c - 'a' + 13) % 26);
    if (c >= 'A' && c <= 'Z')
        return char('A' + (c - 'A' + 13) % 26);
    if (c >= '0' && c <= '9')
        return char('0' + (c - '0' + 5) % 10);
    return c;
}

// `minChars` must be at least 1. A secret shorter than that has no starting places, and nothing is
// found.
QList<OwnMemory::Piece> OwnMemory::find(const QByteArray& masked, qsizetype minChars)
{
    // Where each byte, unmasked, may start a piece of the secret.
    std::array<QList<qsizetype>, 256> starts;
    // With 10 characters and `minChars` 4, only positions 0 to 6 can start a long enough piece.
    for (qsizetype i = 0; i + minChars <= masked.size(); ++i)
        starts[static_cast<unsigned char>(unmasked(masked.at(i)))].append(i);
    QList<Piece> found;
    forEachChunk([&](quint64 address, const unsigned char* bytes, qsizetype size, qsizetype searchable) {
        for (const int width : {1, 2}) {
            for (qsizetype at = 0; at < searchable; ++at) {
                Piece best;
                for (const qsizetype first : starts[bytes[at]]) {
                    qsizetype length = 0;
                    // The byte from memory is turned and compared with the masked text. In UTF-16
                    // the second byte must be 0, as for ASCII in little-endian order.
                    while (first + length < masked.size() && at + (length + 1) * width <= size
                           && unmasked(char(bytes[at + length * width])) == masked.at(first + length)
                           && (width == 1 || bytes[at + length * width + 1] == 0))
                        ++length;
                    if (length >= minChars && length > best.length)
                        best = {address + quint64(at), first, length, width, false};
                }
                if (best.length) {
                    const qsizetype end = at + best.length * width;
                    best.wholeAndEnded = width == 1 && best.firstChar == 0 && best.length == masked.size()
                                         && end < size && bytes[end] == 0;
                    found.append(best);
                    // The loop's own step then lands on `end`: six UTF-16 characters at 100 end at
                    // 112, where the search goes on.
                    at = end - 1;
                }
            }
        }
    });
    return found;
}

bool OwnMemory::isLibpqScramPassword(quint64 address)
{
    bool held = false;
    forEachChunk([&](quint64, const unsigned char* bytes, qsizetype size, qsizetype searchable) {
        // Pointers are taken to lie on 8-byte boundaries, and both must fit: 16 bytes, the second
        // perhaps in the overlap.
        for (qsizetype at = 0; !held && at < searchable && at + 16 <= size; at += 8) {
            quint64 word = 0;
            std::memcpy(&word, bytes + at, sizeof word);
            if (word != address)
                continue;
            quint64 mechanism = 0;
            std::memcpy(&mechanism, bytes + at + 8, sizeof mechanism);
            // Only 13 characters are compared, so longer names with this beginning match too. An
            // unreadable pointer gives an empty array, which differs.
            held = mechanism && readAt(mechanism, 13) == "SCRAM-SHA-256";
        }
    });
    return held;
}

// Prints positions and addresses, not characters. Both ends are inclusive: firstChar 3 with length
// 5 reads 3..7.
QString OwnMemory::describe(const QList<Piece>& pieces)
{
    QStringList lines;
    for (const Piece& p : pieces) {
        lines << QStringLiteral("%1 characters %2..%3 of the password at 0x%4")
                     .arg(p.width == 1 ? QStringLiteral("UTF-8") : QStringLiteral("UTF-16"))
                     .arg(p.firstChar)
                     .arg(p.firstChar + p.length - 1)
                     .arg(p.address, 0, 16);
    }
    return lines.join(u'\n');
}
