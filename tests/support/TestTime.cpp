/*
 * Reads the stretch factor from the environment once per process; a missing, unparsable or smaller
 * value counts as 1.
 */
#include "TestTime.h"

#include <QString>

#include <cmath>

namespace TestTime {

double scale()
{
    static const double value = [] {
        bool ok = false;
        const double read = qEnvironmentVariable("PGTESZT_TEST_TIME_SCALE").toDouble(&ok);
        return ok && read > 1.0 ? read : 1.0;
    }();
    return value;
}

int limit(int ms)
{
    return int(std::lround(ms * scale()));
}

} // namespace TestTime
