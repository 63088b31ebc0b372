/*
 * Converts time limits between the server's text form and milliseconds, in both directions.
 * parse() splits the text into a number and a unit and multiplies; shown() picks the largest unit
 * that leaves no remainder.
 */
#include "ServerLimits.h"

#include <QByteArray>

#include <array>
#include <utility>

namespace engine {

std::chrono::milliseconds ServerLimits::parse(const char* shown)
{
    // The server shows an integer setting in the largest unit that divides it evenly.
    const QByteArray text = QByteArray(shown ? shown : "").trimmed();
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits) >= '0' && text.at(digits) <= '9')
        ++digits;
    // toLongLong() overwrites this: it gives false for no digits and for a number too large for 64
    // bits, and both end as zero.
    bool ok = digits > 0;
    const qint64 amount = text.left(digits).toLongLong(&ok);
    if (!ok)
        return std::chrono::milliseconds(0);
    static constexpr std::array<std::pair<const char*, qint64>, 6> kUnits{{
        {"", 1}, {"ms", 1}, {"s", 1000}, {"min", 60'000}, {"h", 3'600'000}, {"d", 86'400'000},
    }};
    // "5min" leaves "min" here, so 5 * 60000 gives 300000 ms; a bare number matches the empty unit
    // and counts as milliseconds.
    const QByteArray unit = text.mid(digits).trimmed();
    for (const auto& [name, factor] : kUnits) {
        if (unit == name)
            return std::chrono::milliseconds(amount * factor);
    }
    return std::chrono::milliseconds(0);
}

QString ServerLimits::shown(std::chrono::milliseconds limit)
{
    static constexpr std::array<std::pair<const char*, qint64>, 5> kLargestFirst{{
        {"d", 86'400'000}, {"h", 3'600'000}, {"min", 60'000}, {"s", 1000}, {"ms", 1},
    }};
    const qint64 ms = limit.count();
    for (const auto& [name, factor] : kLargestFirst) {
        // 90000 ms leaves a remainder for d, h and min but not for s, so it becomes "90s".
        if (ms != 0 && ms % factor == 0)
            return QString::number(ms / factor) + QLatin1String(name);
    }
    // Only zero gets here, since "ms" divides everything else.
    return QString::number(ms);
}

} // namespace engine
